// BatchNormX86_ARM and BatchNormExecutorX86_ARM: CPU normalisation with stored or batch statistics.
#pragma once

#include "nxrwrapper/kernels/nk_batchnorm.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class BatchNormExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkBatchNormDesc desc;
  TensorDesc in, out;
  const float* x = nullptr;
  float* y = nullptr;
  float* mean = nullptr;
  float* variance = nullptr;
  float* factor = nullptr;
};

class BatchNormX86_ARM : public Layer {
 public:
  // The statistics were loaded for one channel count; another input cannot use them.
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
