/*
 * Paints the recording time and its blinking dot, asking the channel for the duration at each
 * paint instead of counting ticks. The timer only requests repaints, so a late tick delays the
 * display but adds no drift. The channel is held weakly; once it is gone, only the background is
 * painted.
 */
#include "videotippanel.h"

#include "Util.h"

#include <QPainter>
#include <QTimerEvent>

VideoTipPanel::VideoTipPanel(std::weak_ptr<CameraAction> channel, int background, QWidget* parent)
    : QWidget(parent), m_channel(std::move(channel)), m_background(background)
{
}

VideoTipPanel::~VideoTipPanel()
{
    if (m_timerId >= 0)
        killTimer(m_timerId);
    m_channel.reset();
}

void VideoTipPanel::setTimerActive(bool on, int milliseconds)
{
    if (on) {
        // A second start must not leave the first timer running unseen.
        if (m_timerId >= 0)
            killTimer(m_timerId);
        m_timerId = startTimer(milliseconds, Qt::CoarseTimer);
    } else if (m_timerId >= 0) {
        killTimer(m_timerId);
        // -1 means no timer, which the destructor and the next start check before killing one.
        m_timerId = -1;
    }
}

QString VideoTipPanel::durationText(int64_t milliseconds)
{
    // Fractions of a second are dropped: 3725000 ms is 3725 s and gives "01:02:05".
    const int64_t s = milliseconds / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool VideoTipPanel::dotVisible(int64_t milliseconds)
{
    return (milliseconds / 1000) % 2 == 0;
}

void VideoTipPanel::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        update();
}

void VideoTipPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_background != Qt::transparent) {
        const QColor c(static_cast<Qt::GlobalColor>(m_background));
        painter.setPen(c);
        painter.setBrush(c);
        painter.drawRect(rect());
    }
    QFont font(QStringLiteral("Times"), 12, 63);
    painter.setFont(font);
    const std::shared_ptr<CameraAction> channel = m_channel.lock();
    if (!channel)
        return;
    const int64_t t = channel->recordDuration();
    const QString text = durationText(t);
    const QFontMetrics fm(font);
    // The 18 pixels hold the dot and its gap and count even while the dot is hidden, so the text
    // doesn't jump as it blinks.
    const int x = (width() - fm.horizontalAdvance(text) - 18) / 2;
    const int y = (height() - 6) / 2;
    if (dotVisible(t)) {
        painter.setPen(Qt::red);
        painter.setBrush(Qt::red);
        painter.drawEllipse(x, y, 6, 6);
    }
    Util::drawOutlinedText(painter, text, x + 18, y + (fm.height() + 6) / 2, Qt::black, Qt::white);
}
