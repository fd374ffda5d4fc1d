/*
 * Runs queued tasks on worker threads that share one queue, guarded by queue_mutex_ together with
 * stop_. enqueue wraps the caller's function so that its status, or -4, lands in a shared Store,
 * then wakes a worker; worker_loop pops tasks from the front and runs them outside the lock. The
 * Future returned to the caller waits on that same Store, which has a mutex and condition variable
 * of its own, so waiting for one result never holds up the queue. On destruction stop_ is raised
 * first, and workers leave only once the queue is empty.
 */
#include "pipelines/identity/thread_pool.h"

#include <stdlib.h>

#include <chrono>
#include <stdexcept>

#include "quorvex_plugin.h"

namespace Quorvex {
namespace Diviz {

namespace {
// The status a task that threw delivers.
constexpr int kTaskThrew = -4;
}  // namespace

// Taking the status lowers count back to 0, so a second get() on the same future, or on a copy
// sharing its Store, finds nothing delivered and blocks. The predicate is tested under the Store's
// mutex, so a delivery made before the wait began is noticed at once and a spurious wake-up is
// ignored.
int Future<int>::get() {
  if (!store_) return -1;
  std::unique_lock<std::mutex> lock(store_->mutex);
  store_->cv.wait(lock, [this] { return store_->count != 0; });
  --store_->count;
  return store_->value;
}

// Leaves count untouched, so a true answer means a following get() returns without blocking,
// provided no copy of the future takes the status in between. False covers both a timeout and a
// future without a Store; valid() tells them apart. With ms = 0 it is a plain poll.
bool Future<int>::wait_for_ms(int ms) const {
  if (!store_) return false;
  std::unique_lock<std::mutex> lock(store_->mutex);
  return store_->cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return store_->count != 0; });
}

ThreadPool::ThreadPool(size_t threads) {
  // The device is asked for here because this runs on the creating thread, whose device the
  // workers are to share. Both strings must be complete before the first worker starts, since
  // worker_loop reads them without a lock.
  const char* name = quorvex_device_get_name();
  // A null name becomes an empty string, which differs from "host", so the workers still attempt
  // to bind in that case.
  device_name_ = name ? name : "";
  // The SDK answers "no device" with the all-ones id, written as -1.
  device_id_ = std::to_string(static_cast<int32_t>(quorvex_device_get_id()));
  // Reserving first means that a failed allocation is thrown before any thread runs, and that the
  // emplace_back calls below never have to move running threads to a new buffer.
  workers_.reserve(threads);
  // Starting a thread can throw. The destructor does not run for an object whose constructor
  // throws, and destroying a std::thread that is still joinable ends the process, so the workers
  // already started are stopped and joined here before the exception goes on.
  try {
    for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { worker_loop(); });
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      stop_ = true;
    }
    condition_.notify_all();
    for (std::thread& w : workers_) w.join();
    throw;
  }
}

ThreadPool::~ThreadPool() {
  {
    // The flag changes under the mutex so that a worker which has just tested the predicate, but
    // is not yet asleep, cannot miss the notification that follows.
    std::lock_guard<std::mutex> lock(queue_mutex_);
    stop_ = true;
  }
  condition_.notify_all();
  // Joining waits for every task still queued as well as the running ones, so destruction takes as
  // long as the remaining work. The queue, mutex and strings the workers use must outlive these
  // joins.
  for (std::thread& w : workers_) w.join();
}

// Binding happens once per worker, before its first task. The id is parsed back from its text
// form: an id of 0xFFFFFFFF is stored as "-1", strtoul negates that to ULONG_MAX, and the cast to
// uint32_t gives 0xFFFFFFFF again.
void ThreadPool::worker_loop() {
  // A failed bind is the SDK's to report; the worker then runs without a device.
  const bool bound = device_name_ != "host" &&
                     quorvex_device_bind(device_name_.c_str(),
                                         static_cast<uint32_t>(strtoul(device_id_.c_str(), nullptr, 10))) == 0;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      condition_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      // Both conditions are needed: with stop_ set and three tasks left, the workers go on popping
      // until the queue is empty, and only then leave.
      if (stop_ && tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop();
    }
    // Runs with the queue unlocked, so other workers can fetch tasks and a task may itself call
    // enqueue. No exception gets out of here, because the wrapper built in enqueue catches
    // everything the caller's function throws.
    task();
  }
  // Undone only after a successful bind, and on the same thread that made it.
  if (bound) quorvex_device_unbind();
}

// The task and the returned future share ownership of the Store, so the caller may drop the future
// before the task has run and the task still has somewhere to deliver.
Future<int> ThreadPool::enqueue(std::function<int()> f) {
  auto store = std::make_shared<Future<int>::Store>();
  std::function<void()> task = [f = std::move(f), store] {
    int value;
    try {
      // An empty function is not called; it delivers the same -4 as one that throws.
      value = f ? f() : kTaskThrew;
    } catch (...) {
      value = kTaskThrew;
    }
    // Writing the value before taking the lock is sound because readers look at it only after
    // seeing count != 0 under the mutex, and count rises only afterwards.
    store->value = value;
    std::lock_guard<std::mutex> lock(store->mutex);
    ++store->count;
    store->cv.notify_one();
  };
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Thrown before the push, so a refused task is never run and the caller gets no future for it.
    if (stop_) throw std::runtime_error("enqueue on stopped ThreadPool");
    tasks_.push(std::move(task));
  }
  condition_.notify_one();
  return Future<int>(store);
}

}  // namespace Diviz
}  // namespace Quorvex
