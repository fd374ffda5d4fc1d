#pragma once
// How long the calling (GUI) thread could not answer: a timer on it ticks every few milliseconds while its
// event loop runs, and the longest gap between two ticks - or between the start and the first tick - is
// its longest stall. Work done on the thread (in other timers, queued calls or the `done` condition)
// counts, as it would for the window.
//
//   GuiStallMeter meter;
//   ASSERT_TRUE(meter.runUntil([&] { return finished; }, 20000));
//   EXPECT_LT(meter.longestMs(), GuiStallMeter::bound(200));
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>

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
        m_tick.start();
        bool ok = false;
        while (!(ok = done()) && total.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        note();
        m_tick.stop();
        return ok;
    }

    // The longest stall of every run so far, in milliseconds.
    qint64 longestMs() const { return m_longest; }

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
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};
