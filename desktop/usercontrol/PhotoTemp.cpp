/*
 * Shows one picture with its temperature and time as a tile. setPhoto stores the picture and its
 * data and fills the three labels, both for the constructor and for later updates of the same
 * tile. The unconverted temperature stays in m_info, so a change of unit only has to rewrite the
 * temperature label. The layout flag given at construction decides the arrangement and the form of
 * the time text.
 */
#include "PhotoTemp.h"

#include "MySignal.h"
#include "Util.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {

const char* const kTemperatureStyle =
    "color: rgb(240, 240, 240);\nbackground-color: transparent;\nfont: 75 14pt \"隶书\"";
const char* const kPageTimeStyle = "color: rgb(190, 190, 190);\nbackground-color: transparent;\nfont: 75 10pt \"隶书\"";
const char* const kAlarmTimeStyle =
    "color: rgb(240, 240, 240);\nbackground-color: transparent;\nfont: 75 12pt \"隶书\"";
const char* const kAlarmTemperatureStyle =
    "color: rgb(255, 0, 0);\nbackground-color: transparent;\nfont: 75 18pt \"隶书\"";

} // namespace

PhotoTemp::PhotoTemp(const QImage& image, const PhotoInfo& info, bool alarmLayout, QWidget* parent)
    : QWidget(parent), m_picture(new QLabel(this)), m_temperature(new QLabel(this)), m_time(new QLabel(this)),
      m_alarmLayout(alarmLayout)
{
    m_picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_picture->setScaledContents(true);
    // The picture is scaled into the room the texts leave: its pixel size is no minimum, or a wide crop
    // would push the time out of the tile, whose size the gallery sets.
    m_picture->setMinimumSize(1, 1);
    m_temperature->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_time->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The temperature style follows info.isAlarm while the time style below follows alarmLayout,
    // so a tile in the stacked layout can still show a red temperature.
    m_temperature->setStyleSheet(QString::fromUtf8(info.isAlarm ? kAlarmTemperatureStyle : kTemperatureStyle));
    setPhoto(image, info);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    if (alarmLayout) {
        m_time->setStyleSheet(QString::fromUtf8(kAlarmTimeStyle));
        grid->addWidget(m_picture, 0, 0, 2, 1);
        grid->addWidget(m_temperature, 0, 1, Qt::AlignHCenter);
        grid->addWidget(m_time, 1, 1, Qt::AlignHCenter);
    } else {
        m_time->setStyleSheet(QString::fromUtf8(kPageTimeStyle));
        grid->addWidget(m_picture, 0, 0);
        grid->addWidget(m_temperature, 1, 0, Qt::AlignHCenter);
        grid->addWidget(m_time, 2, 0, Qt::AlignHCenter);
    }
    connect(mySignal, &MySignal::signalTemperatureUnitChanged, this, &PhotoTemp::slotTemperatureUnitChanged);
}

void PhotoTemp::setPhoto(const QImage& image, const PhotoInfo& info)
{
    m_picture->setPixmap(QPixmap::fromImage(image));
    m_info = info;
    m_image = image;
    // Reads m_info, so it has to come after the assignment above.
    showTemperature();
    const QString time = info.date + QLatin1Char(' ') + info.time;
    m_time->setText(m_alarmLayout ? time : QLatin1Char('(') + time + QLatin1Char(')'));
}

void PhotoTemp::showTemperature()
{
    // The converted value is in thousandths and is shown with one decimal and no unit sign: 36540
    // gives 36.5.
    m_temperature->setText(QString::number(Util::toDisplayTemperature(m_info.temperature) * 0.001, 'f', 1));
}

void PhotoTemp::slotTemperatureUnitChanged() { showTemperature(); }

QString PhotoTemp::temperatureText() const { return m_temperature->text(); }
QString PhotoTemp::timeText() const { return m_time->text(); }

// Call this only from the paintEvent of w, since a QPainter may normally be opened on a widget
// only while it is being painted. The pen takes the fill colour too, so that no outline shows.
void PhotoTemp::fillWidget(QWidget* w, const QColor& color)
{
    QPainter p(w);
    p.setPen(color);
    p.setBrush(color);
    p.drawRect(w->rect());
}

void PhotoTemp::paintEvent(QPaintEvent*)
{
    PhotoTemp::fillWidget(this, QColor(120, 120, 120));
}
