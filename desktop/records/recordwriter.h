#pragma once
// Stores the thermal channels' records on a thread of its own. Encoding the pictures, flushing every file and
// the durable commit take long on a slow or busy disk; neither the GUI thread (a channel stopped there hands
// over its held faces) nor the frame road (under the camera's frame lock, which the view paints under) waits
// for them. Jobs run one at a time in the order they were posted, so a camera's records keep their order.
//
// The process-wide writer lives to process exit; main waits for it (drain) once the window is gone, so the
// records pending at exit are stored before the database closes.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class RecordWriter {
public:
    using Job = std::function<void()>;

    static RecordWriter& instance();

    RecordWriter();
    ~RecordWriter();  // runs what is still queued, then ends its thread
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Any thread.
    void post(Job job);
    // Waits until every job posted before the call has run; false when `timeoutMs` (>= 0) passed first.
    bool drain(int timeoutMs = -1);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    unsigned long long m_posted = 0;  // under m_mutex
    unsigned long long m_done = 0;    // under m_mutex
    bool m_ending = false;
    std::thread m_thread;
};
