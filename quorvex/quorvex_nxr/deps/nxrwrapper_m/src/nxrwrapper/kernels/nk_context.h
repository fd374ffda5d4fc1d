// Network-kernel context and the kernels' aligned buffers and clock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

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

// Runs f(begin, end) over [0, n) cut into at most `threads` pieces whose bounds are multiples of `unit`; the
// calling thread takes the first piece. With one thread (the default) f runs once, on the caller, over [0, n).
// The pieces are fixed by n, unit and threads alone, so every piece computes what one thread would.
template <typename F>
void nk_parallel(int64_t n, int64_t unit, int32_t threads, F&& f) {
  const int64_t units = (n + unit - 1) / unit;
  const int64_t parts = std::max<int64_t>(1, std::min<int64_t>(threads, units));
  if (parts == 1) {
    f(int64_t(0), n);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(size_t(parts - 1));
  auto bounds = [&](int64_t k) { return std::min(n, units * k / parts * unit); };
  for (int64_t k = 1; k < parts; ++k) pool.emplace_back([&, k] { f(bounds(k), bounds(k + 1)); });
  f(bounds(0), bounds(1));
  for (std::thread& t : pool) t.join();
}

}  // namespace hpc::nxrwrapper
