// One answer slot of the request/answer pattern. The dispatcher publishes an answer whole under the slot's own
// small lock; the waiting caller sees either the armed sentinel or a complete answer, never half of one.
// Answers carry no request identifier: the latest answer wins.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace brx {

class AnswerSlot {
 public:
  using Answered = std::function<bool(const uint8_t* data, size_t size)>;

  explicit AnswerSlot(size_t capacity) : data_(capacity, 0) {}

  // Sets the slot to its sentinel before a request: zeros, then `sentinel` over the first bytes.
  void arm(const void* sentinel = nullptr, size_t size = 0) {
    std::lock_guard<std::mutex> g(mutex_);
    std::fill(data_.begin(), data_.end(), 0);
    if (sentinel) std::memcpy(data_.data(), sentinel, std::min(size, data_.size()));
  }

  // Copies an answer in (at most the slot's capacity); the rest of the slot is cleared.
  void publish(const uint8_t* answer, size_t size) {
    std::vector<uint8_t> staged(data_.size(), 0);
    std::memcpy(staged.data(), answer, std::min(size, staged.size()));
    {
      std::lock_guard<std::mutex> g(mutex_);
      data_.swap(staged);
    }
    cv_.notify_all();
  }

  // Waits until `answered` holds for the slot's contents or the time-out passes; copies `size` bytes out then.
  // While the slot is aborted a wait ends at once with what the slot holds.
  bool wait(uint32_t timeoutMs, const Answered& answered, void* out, size_t size) {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait_for(l, std::chrono::milliseconds(timeoutMs),
                 [&] { return aborted_ || answered(data_.data(), data_.size()); });
    const bool ok = answered(data_.data(), data_.size());
    if (ok && out) std::memcpy(out, data_.data(), std::min(size, data_.size()));
    return ok;
  }

  // Ends every wait, now and until cleared (the owner's channel is being freed).
  void setAborted(bool on) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      aborted_ = on;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<uint8_t> data_;
  bool aborted_ = false;
};

}  // namespace brx
