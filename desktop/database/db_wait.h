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

// Whether the calling thread is the Qt application's thread (false before the application exists).
bool interactive();
// The busy time for a statement on the calling thread.
inline int busyMs() { return interactive() ? kInteractiveBusyMs : kBusyMs; }

}  // namespace DbWait
