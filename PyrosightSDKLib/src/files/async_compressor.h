// Background DDT compression of one linked channel: a grab copies the current frame into the next of four slots
// (waiting at most 50 ms for it to be free), four workers compress the slots in parallel and one delivery thread
// hands the results to the caller's callback strictly in grab order.
//
// Locks: the compressor lock (start, grab, the flag change of a stop), then a slot's lock. The callback runs on
// the delivery thread under its slot's lock; it may grab again, but must not stop the compressor. A stop clears
// the flags under the compressor lock and joins the threads outside it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "brx/brx_files.h"
#include "platform/sync.h"

namespace brx {

class AsyncDdtCompressor {
 public:
  // Writes the channel's current frame as an uncompressed DDT image into buf; returns its size or 0.
  using Capture = std::function<size_t(uint8_t* buf, size_t capacity)>;
  static constexpr int kSlots = 4;
  static constexpr int32_t kFreeWaitMs = 50;

  AsyncDdtCompressor(uint32_t channel, uint32_t width, uint32_t height, Capture capture);
  ~AsyncDdtCompressor();
  AsyncDdtCompressor(const AsyncDdtCompressor&) = delete;
  AsyncDdtCompressor& operator=(const AsyncDdtCompressor&) = delete;

  // Allocates the buffers and starts the five threads; false (everything stopped again) on failure.
  bool start(int32_t quality, AsyncCompressCallBack callback);
  // 1 when the frame was queued; 0 when not started, no slot freed in time or the capture failed.
  int grab(void* tag);
  void stop();
  bool started() const { return started_.load(); }

 private:
  struct Slot {
    std::vector<uint8_t> capture, result;
    void* tag = nullptr;
    int32_t size = 0;
    std::mutex lock;
    AutoResetEvent workReady, done, free;
    std::thread worker;
  };
  void work(int i);
  void deliver();

  const uint32_t channel_;
  const size_t bufferSize_;
  Capture capture_;
  Slot slots_[kSlots];
  std::mutex lock_;      // start, grab, the flags
  std::mutex joinLock_;  // one stop joins at a time
  int32_t quality_ = 95;
  AsyncCompressCallBack callback_ = nullptr;
  int next_ = 0;
  std::atomic<bool> started_{false}, running_{false};
  std::thread delivery_;
};

}  // namespace brx
