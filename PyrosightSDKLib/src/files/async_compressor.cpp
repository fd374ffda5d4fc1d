/*
 * Passes each frame round a ring of slots: grab fills a slot and sets workReady, the slot's worker
 * compresses it and sets done, and the delivery thread calls back and sets free. grab and deliver
 * both start at slot 0 and step by one, so results leave in grab order whichever worker finishes
 * first. A stop clears running_ and then sets the events of every slot, since a thread blocked on
 * one would otherwise not look at the flag.
 */
#include "files/async_compressor.h"

#include <new>

#include "files/ddt_format.h"

namespace brx {

// Widened to size_t before multiplying, so large sizes do not wrap at 32 bits; 640 x 480 gives
// 614400 + 2048 = 616448 bytes.
AsyncDdtCompressor::AsyncDdtCompressor(uint32_t channel, uint32_t width, uint32_t height, Capture capture)
    : channel_(channel), bufferSize_(size_t(width) * height * 2 + 2048), capture_(std::move(capture)) {}

AsyncDdtCompressor::~AsyncDdtCompressor() { stop(); }

bool AsyncDdtCompressor::start(int32_t quality, AsyncCompressCallBack callback) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (started_.load()) return true;
    quality_ = quality < 50 ? 50 : quality > 100 ? 100 : quality;
    callback_ = callback;
    next_ = 0;
    running_.store(true);
    bool ok = true;
    try {
      for (int i = 0; i < kSlots && ok; ++i) {
        Slot& s = slots_[i];
        s.capture.assign(bufferSize_, 0);
        s.result.assign(bufferSize_, 0);
        s.size = 0;
        s.free.set();
        s.worker = std::thread([this, i] { work(i); });
      }
      delivery_ = std::thread([this] { deliver(); });
    } catch (...) {
      ok = false;
    }
    if (ok) {
      started_.store(true);
      return true;
    }
  }
  // Outside the block above, since stop takes lock_ itself and the mutex is not recursive.
  stop();
  return false;
}

int AsyncDdtCompressor::grab(void* tag) {
  std::lock_guard<std::mutex> g(lock_);
  if (!started_.load() || !running_.load()) return 0;
  Slot& s = slots_[next_];
  // On a timeout next_ stays, so the next grab tries the same slot and the ring order holds.
  if (!s.free.wait(kFreeWaitMs) || !running_.load()) return 0;
  size_t captured;
  {
    std::lock_guard<std::mutex> sg(s.lock);
    s.tag = tag;
    captured = capture_(s.capture.data(), s.capture.size());
  }
  if (captured == 0) {
    // The wait above used up the auto-reset event; without setting it again the slot would stay
    // taken.
    s.free.set();
    return 0;
  }
  s.workReady.set();
  next_ = (next_ + 1) % kSlots;
  return 1;
}

void AsyncDdtCompressor::work(int i) {
  Slot& s = slots_[i];
  for (;;) {
    s.workReady.wait();
    if (!running_.load()) return;
    {
      std::lock_guard<std::mutex> g(s.lock);
      const ddt::Result r = ddt::compress(s.result.data(), s.result.size(), s.capture.data(), s.capture.size(),
                                          quality_);
      s.size = int32_t(r.bytes);
    }
    s.done.set();
  }
}

void AsyncDdtCompressor::deliver() {
  for (int i = 0;; i = (i + 1) % kSlots) {
    Slot& s = slots_[i];
    s.done.wait();
    if (!running_.load()) return;
    {
      std::lock_guard<std::mutex> g(s.lock);
      if (running_.load() && s.size != 0 && callback_) callback_(channel_, s.result.data(), s.size, s.tag);
      s.size = 0;
    }
    s.free.set();
  }
}

void AsyncDdtCompressor::stop() {
  std::lock_guard<std::mutex> j(joinLock_);
  {
    std::lock_guard<std::mutex> g(lock_);
    started_.store(false);
    running_.store(false);
  }
  for (Slot& s : slots_) {
    s.free.set();
    s.workReady.set();
    s.done.set();
  }
  const std::thread::id self = std::this_thread::get_id();
  auto end = [self](std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == self) t.detach();  // only the delivery thread dropping the last reference lands here
    else t.join();
  };
  for (Slot& s : slots_) end(s.worker);
  end(delivery_);
  for (Slot& s : slots_) {
    std::vector<uint8_t>().swap(s.capture);
    std::vector<uint8_t>().swap(s.result);
    // Leftover signals must go: a workReady still set would make a restarted worker compress a
    // slot nobody filled.
    s.workReady.reset();
    s.done.reset();
    s.free.reset();
  }
}

}  // namespace brx
