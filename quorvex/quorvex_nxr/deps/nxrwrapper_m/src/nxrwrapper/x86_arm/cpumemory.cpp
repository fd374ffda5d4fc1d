/*
 * Backs a memory object with one heap block: reserve() sizes it, the copy and zero calls work on
 * it, and release() or the destructor frees it. The copy and zero calls do nothing without a
 * block; otherwise the caller must already have reserved at least the bytes it passes.
 */
#include "nxrwrapper/x86_arm/cpumemory.h"

#include <cstdlib>
#include <cstring>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

void* alignedAlloc(uint64_t bytes) {
  if (bytes == 0 || bytes > CPUMemory::kMaxBlockBytes) return nullptr;
  // aligned_alloc wants a multiple of the alignment: 100 bytes become 128, 64 stay 64.
  uint64_t rounded = (bytes + 63) / 64 * 64;
  return std::aligned_alloc(64, rounded);
}

void alignedFree(void* pointer) { std::free(pointer); }

CPUMemory::~CPUMemory() { alignedFree(data_); }

void CPUMemory::reserve(uint64_t bytes) {
  if (bytes <= capacity_ && (data_ || bytes == 0)) return;
  if (bytes == 0) {
    alignedFree(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  // Allocating before freeing leaves the old block and capacity intact when the request throws.
  void* block = alignedAlloc(bytes);
  if (!block) {
    NXR_LOG_ERR("Allocate memory failed %zu.\n", static_cast<size_t>(bytes));
    throw insufficient_memory(bytes);
  }
  alignedFree(data_);
  data_ = block;
  capacity_ = bytes;
}

void CPUMemory::release() {
  alignedFree(data_);
  data_ = nullptr;
  capacity_ = 0;
}

void CPUMemory::copyIn(const void* source, uint64_t bytes) {
  if (bytes && data_) std::memcpy(data_, source, bytes);
}

void CPUMemory::copyOut(void* destination, uint64_t bytes) const {
  if (bytes && data_) std::memcpy(destination, data_, bytes);
}

void CPUMemory::zero(uint64_t bytes) {
  if (bytes && data_) std::memset(data_, 0, bytes);
}

}  // namespace hpc::nxrwrapper
