// FCX86_ARM and FCExecutorX86_ARM: the CPU fully connected layer.
#pragma once

#include <cstdint>

#include "nxrwrapper/layers/innerproduct_base.h"

namespace hpc::nxrwrapper {

// Plain sizes and borrowed pointers for one call, with no descriptors, so changed shapes need a
// refill.
class FCExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  uint64_t batch = 0, k = 0, outputs = 0;
  const float* x = nullptr;
  const float* w = nullptr;
  const float* b = nullptr;
  float* y = nullptr;
};

// Supplies the CPU executor on top of what FCBase provides.
class FCX86_ARM : public FCBase {
 public:
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
