// Locks and events in the shapes the SDK's threads were designed around.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace brx {

// The owning thread may enter again; every lock of the SDK that callbacks can re-enter is one of these.
using RecursiveLock = std::recursive_mutex;
using RecursiveGuard = std::lock_guard<std::recursive_mutex>;

// Wakes exactly one waiter per set(); a set() with nobody waiting is kept until the next wait.
class AutoResetEvent {
 public:
  void set() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      signalled_ = true;
    }
    cv_.notify_one();
  }
  void reset() {
    std::lock_guard<std::mutex> g(mutex_);
    signalled_ = false;
  }
  // Returns true when the event was set, false on time-out. A negative time-out waits for ever.
  bool wait(int32_t timeoutMs = -1) {
    std::unique_lock<std::mutex> l(mutex_);
    if (timeoutMs < 0) {
      cv_.wait(l, [this] { return signalled_; });
    } else if (!cv_.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; })) {
      return false;
    }
    signalled_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

}  // namespace brx
