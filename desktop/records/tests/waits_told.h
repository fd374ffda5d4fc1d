#pragma once
// Test helpers of records that wait: what the process-wide record writer tells of them, the storing states the
// records database tells, and a store that blocks as a disk whose every request hangs.
#include "database_manager.h"
#include "records/recordwriter.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// A store that blocks until opened, as a disk whose every request hangs.
struct Gate {
    ~Gate() { release(); }
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void pass()
    {
        std::unique_lock<std::mutex> l(m);
        ++waiting;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
    bool reached(int ms)
    {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::milliseconds(ms), [this] { return waiting > 0; });
    }
};

// The storing states the records database tells while it lives.
class StoringTold {
public:
    StoringTold()
    {
        DatabaseManager::instance()->setStoringListener([this](bool storing, const QString&, const QString&) {
            std::lock_guard<std::mutex> l(m_mutex);
            m_told.push_back(storing);
        });
    }
    ~StoringTold() { DatabaseManager::instance()->setStoringListener({}); }
    // How often records were told as not stored.
    int stops()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        int n = 0;
        for (bool s : m_told)
            n += s ? 0 : 1;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<bool> m_told;
};

class WaitsTold {
public:
    WaitsTold()
    {
        RecordWriter::instance().setWaitingListener([this](const RecordWriter::Waiting& w) {
            std::lock_guard<std::mutex> l(m_mutex);
            m_told.push_back(w);
        });
    }
    ~WaitsTold() { RecordWriter::instance().setWaitingListener({}); }
    std::vector<RecordWriter::Waiting> told()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_told;
    }
    // The last told, or nothing waiting when none was.
    RecordWriter::Waiting last()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_told.empty() ? RecordWriter::Waiting{} : m_told.back();
    }

private:
    std::mutex m_mutex;
    std::vector<RecordWriter::Waiting> m_told;
};
