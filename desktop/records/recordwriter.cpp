#include "recordwriter.h"

#include <chrono>

RecordWriter& RecordWriter::instance()
{
    static RecordWriter writer;
    return writer;
}

RecordWriter::RecordWriter() : m_thread([this] { run(); }) {}

RecordWriter::~RecordWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void RecordWriter::post(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        ++m_posted;
    }
    m_changed.notify_all();
}

bool RecordWriter::drain(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const unsigned long long target = m_posted;
    auto done = [&] { return m_done >= target; };
    if (timeoutMs < 0) {
        m_changed.wait(lock, done);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

void RecordWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;  // ending, and nothing is left
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before it counts as done
        lock.lock();
        ++m_done;
        m_changed.notify_all();
    }
}
