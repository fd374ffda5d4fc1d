#pragma once
// Stores the thermal channels' records on a thread of its own. Encoding the pictures, flushing every file and
// the durable commit take long on a slow or busy disk; neither the GUI thread (a channel stopped there hands
// over its held faces) nor the frame road (under the camera's frame lock, which the view paints under) waits
// for them. Jobs run one at a time in the order they were posted, so a camera's records keep their order.
//
// Waiting: a job the database refused only because another program holds its write lock stays at the head of
// the queue and is tried again until the lock goes. A disk that stops answering holds the running job; the
// queue then grows, bounded by bytes: a job that does not fit gives up pictures first (its own, then those of
// the newest waiting records) and only when no picture is left its rows. What waits, and why, is told to
// the waiting listener from a watch thread of its own (the writer's thread may be stuck in the disk).
//
// The process-wide writer lives to process exit; main waits for it (drain) once the window is gone, so the
// records pending at exit are stored before the database closes, and gives up what a lock still holds then.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class RecordWriter {
public:
    enum class Outcome {
        Stored,
        NotStored,  // given up for good (the database said why)
        Again,      // the database is busy: tried again later, first in line
    };
    struct Job {
        std::function<Outcome()> run;
        // Frees the job's pictures: its records are then stored without them. Never called while it runs.
        std::function<void()> dropPictures;
        size_t pictureBytes = 0;  // what dropPictures frees
        size_t rowBytes = 0;      // what the job holds besides
        int records = 1;
    };

    // What waits, as the operator is told it.
    enum class Why {
        None,      // nothing held up (told once when a wait ends)
        Locked,    // the database is busy: another program holds its write lock
        NoAnswer,  // a store has run longer than the bound: the disk does not answer
    };
    struct Waiting {
        Why why = Why::None;
        int records = 0;          // records waiting, the one being stored included
        int withoutPictures = 0;  // records kept without their pictures since the wait began
        int givenUp = 0;          // records given up since the wait began (not even their rows fitted)
        bool operator==(const Waiting& o) const
        {
            return why == o.why && records == o.records && withoutPictures == o.withoutPictures &&
                   givenUp == o.givenUp;
        }
        bool operator!=(const Waiting& o) const { return !(*this == o); }
    };
    using WaitingListener = std::function<void(const Waiting&)>;

    struct Limits {
        size_t queueBytes = size_t(64) << 20;
        int noAnswerMs = 20000;  // a store running longer than this: told as a disk that does not answer
        int againMs = 1000;      // pause before a busy job is tried again (then 2 and 4 times that while refused)
        int watchMs = 500;       // how often what waits is looked at
    };
    // At exit: how long the records that wait for a locked database are waited for before they are given up.
    static constexpr int kExitWaitMs = 20000;

    static RecordWriter& instance();

    RecordWriter();
    explicit RecordWriter(Limits limits);
    ~RecordWriter();  // runs what is still queued (a busy job once more), then ends its threads
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Any thread; never waits for a job.
    void post(Job job);
    // Waits until every job posted before the call has run; false when `timeoutMs` (>= 0) passed first.
    bool drain(int timeoutMs = -1);
    // From now on a job refused for a busy database is given up instead of tried again (at exit).
    void giveUpWaiting();
    // Told from the watch thread on every change of what waits (at most once per watch period); after
    // the call returns the previous listener is no longer running. The listener must not call the writer.
    void setWaitingListener(WaitingListener listener);
    Waiting waiting();
    size_t queuedBytes();

private:
    struct Entry {
        Job job;
        int64_t postedMs = 0;
    };
    void run();
    void watch();
    Waiting waitingLocked(int64_t nowMs) const;
    // Frees pictures of waiting jobs, newest first, until `needed` more bytes fit; a running one keeps them.
    void makeRoom(size_t needed);

    const Limits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Entry> m_jobs;          // the front one is the one running (kept there until it is done)
    size_t m_pictureBytes = 0;         // under m_mutex, of the queued jobs
    size_t m_rowBytes = 0;             // under m_mutex
    int m_records = 0;                 // under m_mutex
    int m_withoutPictures = 0;         // under m_mutex, since the wait began
    int m_givenUp = 0;                 // under m_mutex
    bool m_running = false;            // under m_mutex: the front job runs
    int64_t m_attemptMs = 0;           // under m_mutex: when it started
    bool m_again = false;              // under m_mutex: the front job was refused for a busy database
    int m_refusals = 0;                // under m_mutex: how often in a row
    bool m_givingUp = false;           // under m_mutex
    unsigned long long m_posted = 0;   // under m_mutex
    unsigned long long m_done = 0;     // under m_mutex
    bool m_ending = false;             // under m_mutex
    bool m_watchEnding = false;        // under m_mutex
    Waiting m_told;                    // under m_mutex: the last told
    std::mutex m_tellMutex;            // held while the listener runs
    WaitingListener m_listener;        // under m_tellMutex
    std::thread m_thread;
    std::thread m_watch;
};
