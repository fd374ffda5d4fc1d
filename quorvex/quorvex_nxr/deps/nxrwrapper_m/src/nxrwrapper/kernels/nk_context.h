// Network-kernel context and the kernels' aligned buffers and clock.
#pragma once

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

}  // namespace hpc::nxrwrapper
