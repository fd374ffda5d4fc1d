// CPU layer "PoolingSpecific": pooling to a fixed output size, each output the maximum or the average (over
// the padded window) of its window of the record derived from the input size.
#pragma once

#include "nxrwrapper/kernels/nk_pooling.h"
#include "nxrwrapper/kernels/nk_poolingspecific.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class PoolingSpecificExecutorX86_ARM : public Executor {
 public:
  void run() override;
  NkPoolingDesc desc;
  const Tensor *in = nullptr, *out = nullptr;
  const float* x = nullptr;
  float* y = nullptr;
};

class PoolingSpecificX86_ARM : public Layer {
 public:
  // The record and the top from the current input, then its checks.
  void reshape() override;
  // check_error 1 unless 32-bit float.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

 private:
  NkPoolingSpecificDesc record_;  // the window of the current input size
};

}  // namespace hpc::nxrwrapper
