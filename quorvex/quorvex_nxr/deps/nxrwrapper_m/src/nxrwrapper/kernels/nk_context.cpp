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

float* NkScratch::get(int64_t floats) {
  if (floats_ >= floats) return data_;
  void* grown = nullptr;
  if (uniX86Malloc(&grown, uint64_t(floats) * sizeof(float)) != 0 || !grown) return nullptr;
  nk_free(data_);
  data_ = static_cast<float*>(grown);
  floats_ = floats;
  return data_;
}

double nk_seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

namespace {

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

class PiecePool {
 public:
  static PiecePool& instance() {
    // Never destroyed: workers may still be parked when the process exits.
    static PiecePool* pool = new PiecePool();
    return *pool;
  }

  void run(int64_t parts, int32_t threads, void (*piece)(void*, int64_t), void* arg) {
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
    shared_.fetch_add(1, std::memory_order_relaxed);
    const int64_t helpers = std::min<int64_t>(std::min<int64_t>(threads, parts) - 1, kMaxWorkers);
    grow(helpers);
    Job job;
    job.piece = piece;
    job.arg = arg;
    job.parts = parts;
    job.seats = helpers + 1;
    for (int64_t i = 0; i < job.seats; ++i) {
      job.homes[i].next.store(parts * i / job.seats, std::memory_order_relaxed);
      job.homes[i].end = parts * (i + 1) / job.seats;
    }
    current_.store(&job);
    generation_.fetch_add(1);
    if (sleepers_.load() > 0) {
      // Taking the lock orders this wake after a sleeper's last look at the generation.
      { std::lock_guard<std::mutex> lock(mutex_); }
      wake_.notify_all();
    }
    work(job, 0);
    // The pieces still running finish soon: spin. Only a long wait (their thread descheduled, more threads than
    // cores) yields the core, since a yield on a busy machine can give it away for a whole time slice.
    waitUntil([&] { return job.done.load(std::memory_order_acquire) >= parts; });
    // No worker may still hold the job once it is gone from the stack.
    current_.store(nullptr);
    waitUntil([&] { return holding_.load() == 0; });
  }

  uint64_t sharedRuns() const { return shared_.load(std::memory_order_relaxed); }

 private:
  static constexpr int64_t kMaxWorkers = 63;
  // How long a worker looks for the next run before it sleeps.
  static constexpr double kSpinSeconds = 200e-6;

  // Every seat (the caller is seat 0, worker w seat w) has a home range of consecutive pieces that it takes
  // first, so that a thread tends to get the same part of the image layer after layer and finds the input its
  // own previous pieces left in its caches; then it takes what is left in the other seats' ranges.
  struct Home {
    alignas(64) std::atomic<int64_t> next{0};
    int64_t end = 0;
  };
  struct Job {
    void (*piece)(void*, int64_t) = nullptr;
    void* arg = nullptr;
    int64_t parts = 0;
    int64_t seats = 0;
    alignas(64) std::atomic<int64_t> done{0};
    Home homes[kMaxWorkers + 1];
  };

  template <typename Ready>
  static void waitUntil(Ready ready) {
    constexpr double kYieldAfterSeconds = 1e-3;
    double yieldFrom = 0;
    for (int spins = 1; !ready(); ++spins) {
      relax();
      if ((spins & 1023) != 0) continue;
      const double now = nk_seconds();
      if (yieldFrom == 0)
        yieldFrom = now + kYieldAfterSeconds;
      else if (now > yieldFrom)
        std::this_thread::yield();
    }
  }

  static bool& insidePiece() {
    thread_local bool inside = false;
    return inside;
  }

  // Takes pieces until none is left: its own range first, then the others' in turn.
  static void work(Job& job, int64_t seat) {
    int64_t ran = 0;
    insidePiece() = true;
    for (int64_t i = 0; i < job.seats; ++i) {
      Home& home = job.homes[(seat + i) % job.seats];
      for (int64_t k = home.next.fetch_add(1); k < home.end; k = home.next.fetch_add(1)) {
        job.piece(job.arg, k);
        ++ran;
      }
    }
    insidePiece() = false;
    if (ran) job.done.fetch_add(ran, std::memory_order_release);
  }

  // Only the run's owner grows the pool.
  void grow(int64_t workers) {
    while (int64_t(threads_.size()) < workers) {
      const int64_t seat = int64_t(threads_.size()) + 1;
      threads_.emplace_back([this, seat] { loop(seat); });
    }
  }

  // The next generation after `seen`: spinning first, then asleep.
  uint64_t awaitRun(uint64_t seen) {
    const double until = nk_seconds() + kSpinSeconds;
    for (int spins = 0;; ++spins) {
      const uint64_t g = generation_.load(std::memory_order_acquire);
      if (g != seen) return g;
      relax();
      if ((spins & 63) == 63 && nk_seconds() > until) break;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    uint64_t g;
    while ((g = generation_.load()) == seen) wake_.wait(lock);
    sleepers_.fetch_sub(1);
    return g;
  }

  void loop(int64_t seat) {
    uint64_t seen = generation_.load();
    for (;;) {
      seen = awaitRun(seen);
      // Announce the hold before looking at the job, so the caller cannot free it in between.
      holding_.fetch_add(1);
      Job* job = current_.load();
      if (job && seat < job->seats) work(*job, seat);
      holding_.fetch_sub(1);
    }
  }

  std::mutex runMutex_;  // one run at a time
  std::mutex mutex_;     // guards sleeping
  std::condition_variable wake_;
  std::vector<std::thread> threads_;
  std::atomic<Job*> current_{nullptr};
  std::atomic<uint64_t> generation_{0};
  std::atomic<int64_t> holding_{0};  // workers that may be looking at the current job
  std::atomic<int64_t> sleepers_{0};
  std::atomic<uint64_t> shared_{0};
};

}  // namespace

void nk_run_pieces(int64_t parts, int32_t threads, void (*piece)(void* arg, int64_t k), void* arg) {
  if (parts <= 1 || threads <= 1) {
    for (int64_t k = 0; k < parts; ++k) piece(arg, k);
    return;
  }
  PiecePool::instance().run(parts, threads, piece, arg);
}

uint64_t nk_shared_runs() { return PiecePool::instance().sharedRuns(); }

}  // namespace hpc::nxrwrapper
