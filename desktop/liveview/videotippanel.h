#pragma once
// The recording indicator of a video window: "hh:mm:ss" of the channel's recording time and a red dot that
// blinks once per second, 100 x 20 pixels near the picture's bottom-right corner. The window shows it while
// its channel records; it repaints from its own timer only while active. GUI thread only.
#include "channel/cameraaction.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class VideoTipPanel : public QWidget {
    Q_OBJECT
public:
    // background: a Qt::GlobalColor value; Qt::transparent (19) paints no fill.
    VideoTipPanel(std::weak_ptr<CameraAction> channel, int background, QWidget* parent = nullptr);
    ~VideoTipPanel() override;

    // on: repaint every `milliseconds`; off: stop repainting (the interval is ignored).
    void setTimerActive(bool on, int milliseconds);
    int timerId() const { return m_timerId; }
    int background() const { return m_background; }

    // "hh:mm:ss" of a duration in milliseconds (hours take as many digits as they need), and whether the
    // dot shows at that duration (even seconds).
    static QString durationText(int64_t milliseconds);
    static bool dotVisible(int64_t milliseconds);

protected:
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::weak_ptr<CameraAction> m_channel;
    int m_timerId = -1;
    int m_background = Qt::transparent;
};
