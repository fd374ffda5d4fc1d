// Plain heap memory of the simulator backend. A failed block is only logged (no exception): the memory
// then has no block and capacity 0, which the graph's run refuses as memory that does not fit.
#pragma once

#include "nxrwrapper/memory.h"

namespace hpc::nxrwrapper {

class SimulatorMemory : public Memory {
 public:
  ~SimulatorMemory() override;
  void* data() const override { return data_; }
  uint64_t capacity() const override { return capacity_; }
  // Keeps the block when it already holds `bytes`.
  void reserve(uint64_t bytes) override;
  void release() override;
  void copyIn(const void* source, uint64_t bytes) override;
  void copyOut(void* destination, uint64_t bytes) const override;
  void zero(uint64_t bytes) override;

 private:
  void* data_ = nullptr;
  uint64_t capacity_ = 0;
};

}  // namespace hpc::nxrwrapper
