#include "nxrwrapper/kernels/nk_context.h"

#include <chrono>
#include <new>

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

}  // namespace hpc::nxrwrapper
