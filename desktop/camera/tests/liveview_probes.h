#pragma once
// Probes of the live-view tests: the pens the views draw detections with, told apart from palette colours
// and from the visible test pattern, and the wait for what a view shows.
#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace lvtest {

// An alarming face's frame (pure blue).
inline bool isAlarmBlue(const QColor& c)
{
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

// A quiet face's frame (pure green); loose enough for a JPEG of it.
inline bool isBoxGreen(const QColor& c)
{
    return c.green() > 130 && c.red() < 110 && c.blue() < 110;
}

// Runs the event loop until `done` holds or the time is up; the answer is `done` at the end.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

} // namespace lvtest
