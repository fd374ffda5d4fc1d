#pragma once
// A signal spy for signals that other threads emit (the records writer, the SDK's decode thread). QSignalSpy
// appends on the emitting thread while the test reads on its own; this one records every call and hands out
// copies under a mutex. The record is still taken inside the emitting call, so a test can tell whether a
// signal came from inside a call it made.
#include <QList>
#include <QObject>
#include <QVariant>

#include <mutex>
#include <type_traits>

class GuardedSignalSpy {
public:
    template <typename Sender, typename... Args>
    GuardedSignalSpy(const Sender* sender, void (Sender::*signal)(Args...))
    {
        // No context object: the functor runs directly on the emitting thread.
        m_connection = QObject::connect(sender, signal, [this](Args... args) {
            QList<QVariant> call{QVariant::fromValue(std::decay_t<Args>(args))...};
            std::lock_guard<std::mutex> l(m_mutex);
            m_calls.append(call);
        });
    }
    ~GuardedSignalSpy() { QObject::disconnect(m_connection); }
    GuardedSignalSpy(const GuardedSignalSpy&) = delete;
    GuardedSignalSpy& operator=(const GuardedSignalSpy&) = delete;

    int count() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_calls.count();
    }
    QList<QVariant> at(int i) const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_calls.at(i);
    }
    bool isEmpty() const { return count() == 0; }
    QList<QVariant> front() const { return at(0); }
    QList<QVariant> last() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_calls.last();
    }
    // Every call so far, oldest first.
    QList<QList<QVariant>> calls() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    QList<QList<QVariant>> m_calls;
    QMetaObject::Connection m_connection;
};
