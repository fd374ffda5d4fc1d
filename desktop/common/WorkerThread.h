#pragma once
// A worker QThread that its owner ends with end(): quit, then wait. QThread::wait passes the thread's last
// writes on through Qt's own locks, which the thread sanitizer cannot see; the flag the thread sets as its
// loop returns, read after the wait, carries the same order where it can, so the owner may destroy what
// the thread used (a worker object that no event loop will delete any more) without a false report.
#include <QThread>

#include <atomic>

class WorkerThread : public QThread {
public:
    using QThread::QThread;
    ~WorkerThread() override { end(); }

    void end()
    {
        quit();
        wait();
        (void)m_ended.load(std::memory_order_acquire);
    }

protected:
    void run() override
    {
        QThread::run();
        m_ended.store(true, std::memory_order_release);
    }

private:
    std::atomic<bool> m_ended{false};
};
