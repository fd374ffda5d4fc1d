#pragma once
// One piece of slow work at a time off the GUI thread (a password hash): the work runs on a thread of its own
// and its result comes back queued to the thread this object lives on, where `done` runs. Destroying the object
// waits for work still running and drops its result, so the work may use what outlives its owner only.
#include <QObject>

#include <functional>
#include <thread>
#include <utility>

class BackgroundCall : public QObject {
public:
    explicit BackgroundCall(QObject* parent = nullptr) : QObject(parent) {}
    ~BackgroundCall() override { join(); }
    BackgroundCall(const BackgroundCall&) = delete;
    BackgroundCall& operator=(const BackgroundCall&) = delete;

    // From the start of a work until its `done` has begun.
    bool busy() const { return m_busy; }

    // Runs `work` on a thread of its own, then `done(result)` on this object's thread; false, and nothing
    // started, while busy.
    template <class T>
    bool start(std::function<T()> work, std::function<void(T)> done)
    {
        if (m_busy)
            return false;
        join();  // the thread of the work before, which has posted its result already
        m_busy = true;
        m_thread = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
            T result = work();
            QMetaObject::invokeMethod(
                this,
                [this, result = std::move(result), done = std::move(done)]() mutable {
                    m_busy = false;
                    done(std::move(result));
                },
                Qt::QueuedConnection);
        });
        return true;
    }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    std::thread m_thread;
    bool m_busy = false;
};
