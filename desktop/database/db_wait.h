#pragma once
// How long a caller may wait on the storage. The thread of the Qt application (the GUI thread) must stay
// responsive: it waits at most kInteractiveMs for the manager's lock and kInteractiveBusyMs for a file that
// another connection or process has locked, and then fails like any failing statement (once the lock's wait
// ran out, it does not wait again for kInteractiveBackOffMs). Other threads
// (cameras' record roads, workers) wait SQLite's usual busy time.
namespace DbWait {

inline constexpr int kInteractiveMs = 100;
inline constexpr int kInteractiveBackOffMs = 1000;
inline constexpr int kInteractiveBusyMs = 50;
inline constexpr int kBusyMs = 5000;
// While a file is opened and checked: a locked file is not waited for, it is tried again later.
inline constexpr int kOpeningBusyMs = 50;

// A store tried again because another program held the write lock: the lock is known to be held, so the
// try waits only this long for it, and the manager's lock (which the GUI thread waits for) is not held
// for a whole busy time at every try.
inline constexpr int kRetryBusyMs = 100;

// Whether the calling thread is the Qt application's thread (false before the application exists).
bool interactive();
// The busy time for a statement on the calling thread.
int busyMs();

// While it lives, the calling thread's statements wait at most `ms` for a locked file (0: no limit).
class BusyLimit {
public:
    explicit BusyLimit(int ms);
    ~BusyLimit();
    BusyLimit(const BusyLimit&) = delete;
    BusyLimit& operator=(const BusyLimit&) = delete;

private:
    int m_previous;
};

}  // namespace DbWait
