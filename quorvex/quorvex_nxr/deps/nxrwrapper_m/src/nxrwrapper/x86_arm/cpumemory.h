// Host memory of the CPU backend: 64-byte aligned blocks, rounded up to a multiple of 64 bytes.
#pragma once

#include "nxrwrapper/memory.h"

namespace hpc::nxrwrapper {

class CPUMemory : public Memory {
 public:
  // Requests above this are refused as out of memory instead of reaching the allocator.
  static constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 36;

  ~CPUMemory() override;
  void* data() const override { return data_; }
  uint64_t capacity() const override { return capacity_; }
  // Keeps the current block when it is already big enough, so a network re-prepared for every frame
  // does not reallocate; a larger request replaces the block without copying its contents.
  void reserve(uint64_t bytes) override;
  void release() override;
  void copyIn(const void* source, uint64_t bytes) override;
  void copyOut(void* destination, uint64_t bytes) const override;
  void zero(uint64_t bytes) override;

 private:
  void* data_ = nullptr;
  uint64_t capacity_ = 0;
};

// Aligned blocks shared with the kernels (size 0 gives null).
void* alignedAlloc(uint64_t bytes);
void alignedFree(void* pointer);

}  // namespace hpc::nxrwrapper
