#pragma once
// One gallery tile: a face picture with its temperature and capture time, in the gallery page's column
// layout or the alarm gallery's side-by-side layout. The temperature follows the temperature unit.
#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

// What a tile shows; a tile is found by (serialNumber, id), serial numbers compared case-sensitively.
struct PhotoInfo {
    QString serialNumber;
    qint64 id = 0;
    int temperature = 0;  // milli-degrees Celsius
    int isAlarm = 0;
    QString date;         // "MM-dd" as the channel formats it
    QString time;         // "HH:mm"
};

class PhotoTemp : public QWidget {
    Q_OBJECT
public:
    PhotoTemp(const QImage& image, const PhotoInfo& info, bool alarmLayout, QWidget* parent = nullptr);

    // Shows a new picture and record; the temperature's style chosen at construction stays.
    void setPhoto(const QImage& image, const PhotoInfo& info);
    const PhotoInfo& info() const { return m_info; }
    QString temperatureText() const;
    QString timeText() const;

    // Paints the whole of `w` in one colour (pen and brush), as the gallery's panels do.
    static void fillWidget(QWidget* w, const QColor& color);

public slots:
    void slotTemperatureUnitChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showTemperature();

    QLabel* m_picture;
    QLabel* m_temperature;
    QLabel* m_time;
    QImage m_image;
    PhotoInfo m_info;
    bool m_alarmLayout = false;  // the page's tiles show their time in brackets
};
