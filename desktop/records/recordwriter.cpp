#include "recordwriter.h"

#include "zidevu/Logger.h"

#include <algorithm>
#include <chrono>

namespace {
int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

RecordWriter& RecordWriter::instance()
{
    static RecordWriter writer;
    return writer;
}

RecordWriter::RecordWriter() : RecordWriter(Limits()) {}

RecordWriter::RecordWriter(Limits limits)
    : m_limits(limits), m_thread([this] { run(); }), m_watch([this] { watch(); })
{
}

RecordWriter::~RecordWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watchEnding = true;
    }
    m_changed.notify_all();
    m_watch.join();
}

void RecordWriter::makeRoom(size_t needed)
{
    const size_t first = m_running ? 1 : 0;
    for (size_t i = m_jobs.size(); i > first && m_pictureBytes + m_rowBytes + needed > m_limits.queueBytes; --i) {
        Job& job = m_jobs[i - 1].job;
        if (job.pictureBytes == 0)
            continue;
        if (job.dropPictures)
            job.dropPictures();
        m_pictureBytes -= job.pictureBytes;
        job.pictureBytes = 0;
        m_withoutPictures += job.records;
    }
}

void RecordWriter::post(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_posted;
        const size_t limit = m_limits.queueBytes;
        // The records that wait longest keep the most: first the new job's pictures go, then for its rows
        // those of the newest waiting ones.
        if (m_pictureBytes + m_rowBytes + job.pictureBytes + job.rowBytes > limit && job.pictureBytes > 0) {
            if (job.dropPictures)
                job.dropPictures();
            job.pictureBytes = 0;
            m_withoutPictures += job.records;
        }
        makeRoom(job.rowBytes);
        if (m_pictureBytes + m_rowBytes + job.rowBytes > limit) {
            // Every waiting record has given up its pictures already: this one cannot be kept at all.
            m_givenUp += job.records;
            ++m_done;
            zidevu::logError("Fail to keep %d records: %d records wait to be stored already.", job.records,
                             m_records);
            m_changed.notify_all();
            return;
        }
        m_pictureBytes += job.pictureBytes;
        m_rowBytes += job.rowBytes;
        m_records += job.records;
        m_jobs.push_back(Entry{std::move(job), steadyMs()});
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

void RecordWriter::giveUpWaiting()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_givingUp = true;
    }
    m_changed.notify_all();
}

void RecordWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_jobs.empty(); });
        if (m_jobs.empty())
            return;  // ending, and nothing is left
        // Other threads only add at the back and never touch the running job, so it is used unlocked.
        Entry& entry = m_jobs.front();
        m_running = true;
        m_attemptMs = steadyMs();
        lock.unlock();
        const Outcome outcome = entry.job.run();
        lock.lock();
        m_running = false;
        if (outcome == Outcome::Again && !m_givingUp && !m_ending) {
            m_again = true;
            // Longer pauses while the lock stays (at most four times the first): a lock held for an hour
            // does not fill the log with a refusal every second.
            const int pause = m_limits.againMs << std::min(m_refusals, 2);
            ++m_refusals;
            m_changed.wait_for(lock, std::chrono::milliseconds(pause), [this] { return m_givingUp || m_ending; });
            continue;
        }
        m_refusals = 0;
        if (outcome == Outcome::Again)
            zidevu::logError("Fail to store %d records: the database is still locked by another program.",
                             entry.job.records);
        m_again = false;
        m_pictureBytes -= entry.job.pictureBytes;
        m_rowBytes -= entry.job.rowBytes;
        m_records -= entry.job.records;
        {
            Job finished = std::move(entry.job);
            m_jobs.pop_front();
            lock.unlock();
            finished = Job();  // what the job holds goes before it counts as done
            lock.lock();
        }
        ++m_done;
        m_changed.notify_all();
    }
}

RecordWriter::Waiting RecordWriter::waitingLocked(int64_t nowMs) const
{
    Waiting w;
    w.records = m_records;
    w.withoutPictures = m_withoutPictures;
    w.givenUp = m_givenUp;
    // The record being stored is the oldest that waits: once it is older than the bound, the disk is not
    // answering, whatever the database said of the try before.
    if (m_running && nowMs - m_attemptMs >= m_limits.noAnswerMs)
        w.why = Why::NoAnswer;
    else if (m_again)
        w.why = Why::Locked;
    return w;
}

RecordWriter::Waiting RecordWriter::waiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return waitingLocked(steadyMs());
}

size_t RecordWriter::queuedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pictureBytes + m_rowBytes;
}

void RecordWriter::setWaitingListener(WaitingListener listener)
{
    std::lock_guard<std::mutex> tell(m_tellMutex);
    m_listener = std::move(listener);
}

void RecordWriter::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_watchEnding) {
        m_changed.wait_for(lock, std::chrono::milliseconds(m_limits.watchMs));
        Waiting now = waitingLocked(steadyMs());
        if (now.why == Why::None && m_told.why == Why::None)
            continue;  // nothing held up, nothing to say
        if (now == m_told)
            continue;
        m_told = now;
        if (now.why == Why::None)
            m_withoutPictures = m_givenUp = 0;  // the wait is over; what it cost was told with it
        lock.unlock();
        {
            std::lock_guard<std::mutex> tell(m_tellMutex);
            if (m_listener)
                m_listener(now);
        }
        lock.lock();
    }
}
