#pragma once
// How long the calling (GUI) thread could not answer: a timer on it ticks every few milliseconds while its
// event loop runs, and the longest gap between two ticks - or between the start and the first tick - is
// its longest stall. Work done on the thread (in other timers, queued calls or the `done` condition)
// counts, as it would for the window, and so does every wait of the thread (for a camera, a disk, a lock).
// The time the thread stood ready to run while other work had the processors does not (ReadyWait.h): a
// loaded machine stretches the gaps by it, an idle one would not, so the bounds hold under load and still
// catch the thread waiting or working for long.
//
//   GuiStallMeter meter;
//   ASSERT_TRUE(meter.runUntil([&] { return finished; }, 20000));
//   EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(200));
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "ReadyWait.h"

#include <algorithm>
#include <functional>
#include <string>

class GuiStallMeter {
public:
    explicit GuiStallMeter(int tickMs = 5)
    {
        m_tick.setInterval(tickMs);
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { note(); });
    }

    // Runs the thread's event loop until `done` holds (true) or `timeoutMs` passes (false), measuring.
    bool runUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer total;
        total.start();
        m_clock.start();
        m_last = 0;
        m_lastReadyUs = readyWaitUs();
        m_tick.start();
        bool ok = false;
        while (!(ok = done()) && total.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        note();
        m_tick.stop();
        return ok;
    }

    // The longest stall of every run so far, in milliseconds, less the time the thread stood ready meanwhile.
    qint64 longestMs() const { return m_longest; }
    // The same as the clock showed it, the ready time included (for the figures of a loaded run).
    qint64 longestByClockMs() const { return m_longestByClock; }
    // "<longest> ms (<by the clock> ms by the clock)".
    std::string text() const
    {
        return std::to_string(m_longest) + " ms (" + std::to_string(m_longestByClock) + " ms by the clock)";
    }

    // A test's bound on a stall. The thread sanitizer runs the thread's own work several times slower: its
    // runs check how the threads meet, the other builds how long the window waits.
    static constexpr qint64 bound(qint64 ms) { return ms * kSlowdown; }

private:
#if defined(__SANITIZE_THREAD__)
    static constexpr qint64 kSlowdown = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    static constexpr qint64 kSlowdown = 4;
#else
    static constexpr qint64 kSlowdown = 1;
#endif
#else
    static constexpr qint64 kSlowdown = 1;
#endif

    void note()
    {
        const qint64 now = m_clock.elapsed();
        const int64_t readyUs = readyWaitUs();
        m_longest = std::max(m_longest, now - m_last - qint64(readyUs - m_lastReadyUs) / 1000);
        m_longestByClock = std::max(m_longestByClock, now - m_last);
        m_last = now;
        m_lastReadyUs = readyUs;
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestByClock = 0;
    int64_t m_lastReadyUs = 0;
};
