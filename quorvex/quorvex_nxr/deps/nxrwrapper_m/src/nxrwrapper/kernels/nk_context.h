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

// Threads worth starting for `flops` of work: a thread has to be given enough to outweigh its start and join,
// so small pieces stay on the calling thread.
inline int32_t nk_threads_for(int32_t threads, double flops) {
  constexpr double kFlopsPerThread = 8e6;
  const double worth = flops / kFlopsPerThread;
  return worth >= double(threads) ? threads : (worth < 1.0 ? 1 : int32_t(worth));
}

// Runs piece(arg, k) for every k in [0, parts) and returns when all have run. The pieces go to a pool of worker
// threads made once per process (starting a thread costs far more than most pieces); the caller works on pieces
// too, so a run never waits for a worker to wake. A run that finds the pool busy (another network, or a piece
// that runs pieces itself) does its pieces on the calling thread.
void nk_run_pieces(int64_t parts, void (*piece)(void* arg, int64_t k), void* arg);

// Runs f(begin, end) over [0, n) cut into at most `threads` pieces whose bounds are multiples of `unit`. With one
// thread (the default) f runs once, on the caller, over [0, n). The pieces are fixed by n, unit and threads alone,
// so every piece computes what one thread would.
template <typename F>
void nk_parallel(int64_t n, int64_t unit, int32_t threads, F&& f) {
  const int64_t units = (n + unit - 1) / unit;
  const int64_t parts = std::max<int64_t>(1, std::min<int64_t>(threads, units));
  if (parts == 1) {
    f(int64_t(0), n);
    return;
  }
  struct Job {
    F* f;
    int64_t n, units, parts, unit;
  } job{&f, n, units, parts, unit};
  nk_run_pieces(parts, [](void* arg, int64_t k) {
    const Job& j = *static_cast<const Job*>(arg);
    auto bounds = [&](int64_t i) { return std::min(j.n, j.units * i / j.parts * j.unit); };
    (*j.f)(bounds(k), bounds(k + 1));
  }, &job);
}

}  // namespace hpc::nxrwrapper
