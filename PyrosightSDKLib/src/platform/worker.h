// A thread that is always joined. Owners wake it (flag, event or socket shutdown) before stop(); the
// destructor joins too, so a worker can never outlive the buffers it uses.
#pragma once
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace brx {

class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { join(); }

  // Starts body(running) where running turns false once stop is requested.
  bool start(std::function<void(const std::atomic<bool>& running)> body) {
    if (thread_.joinable()) return false;
    running_.store(true);
    try {
      thread_ = std::thread([this, b = std::move(body)] { b(running_); });
    } catch (...) {
      running_.store(false);
      return false;
    }
    return true;
  }
  void requestStop() { running_.store(false); }
  void join() {
    running_.store(false);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    else if (thread_.joinable()) thread_.detach();  // a worker stopping itself from its own body
  }
  bool running() const { return running_.load(); }
  bool active() const { return thread_.joinable(); }
  bool isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  std::atomic<bool> running_{false};
  std::thread thread_;
};

}  // namespace brx
