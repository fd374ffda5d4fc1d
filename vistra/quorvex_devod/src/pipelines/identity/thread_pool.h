// The pipeline library's worker threads: a pool of a fixed number of workers running queued tasks in order,
// each task's int status delivered through a Future. Workers bind themselves to the device of the thread that
// made the pool (the SDK keeps one device per thread), unless that device is "host".
#ifndef DEVOD_IDENTITY_THREAD_POOL_H
#define DEVOD_IDENTITY_THREAD_POOL_H

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace Quorvex {
namespace Diviz {

template <class T>
class Future;

// The status one task delivers, taken at most once.
template <>
class Future<int> {
 public:
  struct Store {
    int value = 0;
    uint32_t count = 0;  // results delivered and not yet taken
    std::mutex mutex;
    std::condition_variable cv;
  };

  Future() = default;
  explicit Future(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  // A future whose status is delivered already.
  static Future<int> ready(int value) {
    auto store = std::make_shared<Store>();
    store->value = value;
    store->count = 1;
    return Future<int>(store);
  }

  // False for a future that was never started.
  bool valid() const { return static_cast<bool>(store_); }
  // Blocks until the task has delivered, then takes its status; -1 at once for a future never started.
  int get();
  // The same, giving up after `ms` milliseconds with false (the result stays to be taken).
  bool wait_for_ms(int ms) const;

 private:
  std::shared_ptr<Store> store_;
};

class ThreadPool {
 public:
  // Starts `threads` workers (0: a pool that never runs a task).
  explicit ThreadPool(size_t threads);
  // Stops taking tasks, lets the workers empty the queue and joins them in start order.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues `f`; its status (-4 when it throws) reaches the returned future. Throws std::runtime_error
  // "enqueue on stopped ThreadPool" once the pool is being destroyed.
  Future<int> enqueue(std::function<int()> f);

  const std::string& device_name() const { return device_name_; }
  const std::string& device_id() const { return device_id_; }

 private:
  void worker_loop();

  std::vector<std::thread> workers_;
  std::queue<std::function<void()>> tasks_;
  std::mutex queue_mutex_;
  std::condition_variable condition_;
  bool stop_ = false;
  std::string device_name_;
  std::string device_id_;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
