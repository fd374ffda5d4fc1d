/*
 * Passes texts from any number of callers to one worker thread that writes them to disk. Both
 * sides meet in a shared state under one mutex and one condition variable. Each text gets a rising
 * number, and the worker publishes the number it last finished, which is how a waiting caller
 * learns that its texts are settled. On destruction the worker drains the queue before it reports
 * its end.
 */
#include "LatestFileWriter.h"

#include "FileHelpers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

struct LatestFileWriter::Shared {
    struct Text {
        QString path;
        QByteArray bytes;
        unsigned long long number;  // of the newest text it holds
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Text> waiting;        // under mutex
    unsigned long long given = 0;    // texts given, under mutex
    unsigned long long settled = 0;  // the number of the last text written or failed, under mutex
    bool ending = false;             // under mutex
    bool ended = false;              // the thread is done with everything, under mutex
    Told told;
};

LatestFileWriter::LatestFileWriter(Told told) : m_shared(std::make_shared<Shared>())
{
    // Set before the thread starts, so the worker may read it without the mutex.
    m_shared->told = std::move(told);
    // The thread gets its own copy of the shared_ptr, which keeps the state alive after a detach.
    m_thread = std::thread(&LatestFileWriter::run, m_shared);
}

LatestFileWriter::~LatestFileWriter()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->ending = true;
    m_shared->changed.notify_all();
    const bool ended = m_shared->changed.wait_for(lock, std::chrono::milliseconds(kEndWaitMs),
                                                  [this] { return m_shared->ended; });
    lock.unlock();
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

void LatestFileWriter::write(const QString& path, const QByteArray& text)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const unsigned long long number = ++m_shared->given;
    std::deque<Shared::Text>& waiting = m_shared->waiting;
    // Only the last waiting text is compared, so A, B, A stays three writes in that order.
    if (!waiting.empty() && waiting.back().path == path) {
        waiting.back().bytes = text;
        // With the newer number, one write settles both: if 5 replaces 4, finishing 5 also answers
        // a wait for 4.
        waiting.back().number = number;
    } else {
        waiting.push_back({path, text, number});
    }
    m_shared->changed.notify_all();
}

bool LatestFileWriter::waitForWritten(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    // Fixed at the call, so texts given during the wait do not prolong it.
    const unsigned long long target = m_shared->given;
    return m_shared->changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                      [&] { return m_shared->settled >= target; });
}

void LatestFileWriter::run(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        // An end asked for while texts wait does not leave the loop; only an empty queue does.
        shared->changed.wait(lock, [&] { return shared->ending || !shared->waiting.empty(); });
        if (shared->waiting.empty())
            break;
        const Shared::Text text = std::move(shared->waiting.front());
        shared->waiting.pop_front();
        // The write and the callback run without the mutex, so write() is not held up by the disk
        // and may be called from the callback.
        lock.unlock();
        QString error;
        const bool written = FileHelpers::writeWhole(text.path, text.bytes, &error);
        if (shared->told)
            shared->told(text.path, written, error);
        lock.lock();
        // Published after the callback, so a successful waitForWritten also means the callback has
        // returned.
        shared->settled = text.number;
        shared->changed.notify_all();
    }
    shared->ended = true;
    shared->changed.notify_all();
}
