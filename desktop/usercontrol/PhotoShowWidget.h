#pragma once
// The gallery page below the display cells: the daily counter over a strip of the latest screened people
// without alarm. Fed through the signal hub; GUI thread only.
#include <QImage>
#include <QString>
#include <QWidget>

class ObjectCounterWidget;
class PhotoGallery;

class PhotoShowWidget : public QWidget {
    Q_OBJECT
public:
    explicit PhotoShowWidget(QWidget* parent = nullptr);

    ObjectCounterWidget* counterWidget() const { return m_counter; }
    PhotoGallery* gallery() const { return m_gallery; }

public slots:
    void initUi();
    void slotAddOrUpdatePhotoInGallery(QString sn, qlonglong id, QImage image, int temp, int isAlarm, QString date,
                                       QString time);
    void slotDeletePhotoInGallery(QString sn, qlonglong id);
    void slotResetDetectContents(int deviceId, int presetId);
    void slotShowDetectStatisticWindow(bool isShow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ObjectCounterWidget* m_counter;
    PhotoGallery* m_gallery = nullptr;
};
