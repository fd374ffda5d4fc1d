// PoolingX86_ARM and PoolingExecutorX86_ARM: CPU max and average pooling.
#pragma once

#include "nxrwrapper/kernels/nk_pooling.h"
#include "nxrwrapper/layers/pooling_base.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class PoolingExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkPoolingDesc desc;
  TensorDesc in, out;
  const float* x = nullptr;
  float* y = nullptr;
  // Second output of the kernel; stays null when the layer has no separate second top.
  float* mask = nullptr;
};

// Adds only the executor; shaping and checking are left to PoolingBase.
class PoolingX86_ARM : public PoolingBase {
 public:
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
