// Network-kernel context and the kernels' aligned buffers and clock.
#pragma once

#include <algorithm>
#include <cstdint>

namespace hpc::nxrwrapper {

struct NkContext {
  int32_t threads = 1;
};

// 0, 7 without a handle address, 11 when memory runs out.
int32_t nk_context_create(void** handle, int32_t threads);
// 0, 7 for a null handle.
int32_t nk_desc_release(void* handle);
int32_t nk_context_threads(const void* handle);

// 64-byte aligned, rounded up to a multiple of 64; size 0 gives null and success.
int32_t uniX86Malloc(void** out, uint64_t bytes);
void nk_free(void* pointer);
double nk_seconds();

// Scratch floats kept by its owner (a thread_local one per thread) for its next calls: a fresh block would cost
// its first-touch page faults on every layer. Grows, never shrinks; freed with its owner.
class NkScratch {
 public:
  NkScratch() = default;
  NkScratch(const NkScratch&) = delete;
  NkScratch& operator=(const NkScratch&) = delete;
  ~NkScratch() { nk_free(data_); }
  // At least `floats` floats, null when they cannot be had (the old block is then kept).
  float* get(int64_t floats);

 private:
  float* data_ = nullptr;
  int64_t floats_ = 0;
};

// Threads worth sharing `flops` of work: a thread has to be given enough to outweigh handing it a piece and
// waiting for it, so small layers stay on the calling thread.
inline int32_t nk_threads_for(int32_t threads, double flops) {
  constexpr double kFlopsPerThread = 1e6;
  const double worth = flops / kFlopsPerThread;
  return worth >= double(threads) ? threads : (worth < 1.0 ? 1 : int32_t(worth));
}

// Runs piece(arg, k) for every k in [0, parts) on at most `threads` threads and returns when all have run. The
// pieces go to a pool of worker threads made once per process (starting a thread costs far more than most
// pieces); the caller takes pieces too, and every thread takes the next piece as it comes free, so a slow or
// descheduled thread holds up no more than its current piece. Workers that ran a piece wait for the next run
// spinning for a short while before they sleep: the layers of a network follow each other closely, and waking a
// sleeping thread costs more than most pieces. A run that finds the pool busy (another network, or a piece that
// runs pieces itself) does its pieces on the calling thread.
void nk_run_pieces(int64_t parts, int32_t threads, void (*piece)(void* arg, int64_t k), void* arg);

// Runs that nk_run_pieces handed to the pool (more than one piece and thread) since the process started.
uint64_t nk_shared_runs();

// Runs f(begin, end) over [0, n) cut into at most `threads` x `perThread` pieces whose bounds are multiples of
// `unit`, on at most `threads` threads. With one thread (the default) f runs once, on the caller, over [0, n).
// The pieces are fixed by n, unit, threads and perThread alone, and every caller's f computes each element
// independently of where the pieces are cut, so the result does not depend on the thread count.
template <typename F>
void nk_parallel(int64_t n, int64_t unit, int32_t threads, F&& f, int32_t perThread = 1) {
  const int64_t units = (n + unit - 1) / unit;
  const int64_t parts = std::max<int64_t>(1, std::min<int64_t>(int64_t(threads) * std::max(1, perThread), units));
  if (parts == 1 || threads <= 1) {
    f(int64_t(0), n);
    return;
  }
  struct Job {
    F* f;
    int64_t n, units, parts, unit;
  } job{&f, n, units, parts, unit};
  nk_run_pieces(parts, threads, [](void* arg, int64_t k) {
    const Job& j = *static_cast<const Job*>(arg);
    auto bounds = [&](int64_t i) { return std::min(j.n, j.units * i / j.parts * j.unit); };
    (*j.f)(bounds(k), bounds(k + 1));
  }, &job);
}

// Threads worth sharing a pass over `elements` floats (an element-wise layer, pooling, a copy): enough per
// thread to outweigh handing it out.
inline int32_t nk_threads_for_elements(int32_t threads, double elements) {
  constexpr double kFlopsPerElement = 16.0;
  return nk_threads_for(threads, elements * kFlopsPerElement);
}

}  // namespace hpc::nxrwrapper
