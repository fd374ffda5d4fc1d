#pragma once
// A strip or column of gallery tiles that keeps at most its capacity, newest last, and places the tiles
// itself: a strip shows the newest at the right end, a column the newest at the top. Owns its tiles.
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class PhotoTemp;

struct GalleryLayout {
    int vertical = 0;  // 0 horizontal strip, otherwise vertical column
    int capacity = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    QSize spacing;     // width: gap in a strip; height: gap in a column
};

class PhotoGallery : public QWidget {
    Q_OBJECT
public:
    explicit PhotoGallery(QWidget* parent = nullptr);
    ~PhotoGallery() override;

    void setLayoutOptions(const GalleryLayout& layout);
    // Takes the tile over (deletes it at once when the capacity is 0 or less); the oldest goes when full.
    void addPhoto(PhotoTemp* tile);
    PhotoTemp* findPhoto(const QString& serialNumber, qint64 id) const;
    void removePhoto(const QString& serialNumber, qint64 id);
    // Every tile of one camera.
    void removeCamera(const QString& serialNumber);
    void clear();
    void relayout();

    const QList<PhotoTemp*>& photos() const { return m_photos; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static void dispose(PhotoTemp* tile);

    GalleryLayout m_layout;
    QList<PhotoTemp*> m_photos;  // oldest first
};
