#include "nxrwrapper/kernels/nk_context.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "nxrwrapper/common.h"
#include "nxrwrapper/x86_arm/cpumemory.h"

namespace hpc::nxrwrapper {

int32_t nk_context_create(void** handle, int32_t threads) {
  if (!handle) return kInvalidArguments;
  auto* ctx = new (std::nothrow) NkContext();
  if (!ctx) return kAllocationFailed;
  ctx->threads = threads < 1 ? 1 : threads;
  *handle = ctx;
  return kSuccess;
}

int32_t nk_desc_release(void* handle) {
  if (!handle) return kInvalidArguments;
  delete static_cast<NkContext*>(handle);
  return kSuccess;
}

int32_t nk_context_threads(const void* handle) {
  return handle ? static_cast<const NkContext*>(handle)->threads : 1;
}

int32_t uniX86Malloc(void** out, uint64_t bytes) {
  if (!out) return kInvalidArguments;
  *out = nullptr;
  if (bytes == 0) return kSuccess;
  *out = alignedAlloc(bytes);
  return *out ? kSuccess : kAllocationFailed;
}

void nk_free(void* pointer) { alignedFree(pointer); }

double nk_seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

namespace {

class PiecePool {
 public:
  static PiecePool& instance() {
    // Never destroyed: workers may still be parked when the process exits.
    static PiecePool* pool = new PiecePool();
    return *pool;
  }

  void run(int64_t parts, void (*piece)(void*, int64_t), void* arg) {
    // A piece that splits its own work runs it inline: the pool is already busy with the outer run, and its
    // caller holds the run lock (trying a lock one already owns is undefined).
    if (insidePiece()) {
      for (int64_t k = 0; k < parts; ++k) piece(arg, k);
      return;
    }
    std::unique_lock<std::mutex> busy(runMutex_, std::try_to_lock);
    if (!busy.owns_lock()) {
      for (int64_t k = 0; k < parts; ++k) piece(arg, k);
      return;
    }
    grow(parts - 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      piece_ = piece;
      arg_ = arg;
      parts_ = parts;
      next_.store(0);
      finished_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    const int64_t mine = work(piece, arg, parts);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_ += mine;
    // Also until every worker that joined has left, so none is still taking pieces when the next run starts.
    done_.wait(lock, [&] { return finished_ == parts_ && active_ == 0; });
    piece_ = nullptr;
  }

 private:
  static bool& insidePiece() {
    thread_local bool inside = false;
    return inside;
  }

  // Takes pieces until none is left; returns how many it ran.
  int64_t work(void (*piece)(void*, int64_t), void* arg, int64_t parts) {
    int64_t ran = 0;
    insidePiece() = true;
    for (int64_t k = next_.fetch_add(1); k < parts; k = next_.fetch_add(1)) {
      piece(arg, k);
      ++ran;
    }
    insidePiece() = false;
    return ran;
  }

  void grow(int64_t workers) {
    constexpr int64_t kMaxWorkers = 63;
    workers = std::min(workers, kMaxWorkers);
    while (int64_t(threads_.size()) < workers) threads_.emplace_back([this] { loop(); });
  }

  void loop() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (!piece_) continue;  // woke after its run had ended
      auto* const piece = piece_;
      void* const arg = arg_;
      const int64_t parts = parts_;
      ++active_;
      lock.unlock();
      const int64_t ran = work(piece, arg, parts);
      lock.lock();
      finished_ += ran;
      --active_;
      if (finished_ == parts_ && active_ == 0) done_.notify_one();
    }
  }

  std::mutex runMutex_;  // one run at a time
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> threads_;
  void (*piece_)(void*, int64_t) = nullptr;
  void* arg_ = nullptr;
  int64_t parts_ = 0;
  int64_t finished_ = 0;
  int64_t active_ = 0;  // workers inside the current run
  std::atomic<int64_t> next_{0};
  uint64_t generation_ = 0;
};

}  // namespace

void nk_run_pieces(int64_t parts, void (*piece)(void* arg, int64_t k), void* arg) {
  if (parts <= 1) {
    if (parts == 1) piece(arg, 0);
    return;
  }
  PiecePool::instance().run(parts, piece, arg);
}

}  // namespace hpc::nxrwrapper
