// SoftmaxX86_ARM and SoftmaxExecutorX86_ARM: CPU softmax along one axis of bottom 0.
#pragma once

#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class SoftmaxExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  TensorDesc in, out;  // the views of the axis
  const float* x = nullptr;
  float* y = nullptr;
};

class SoftmaxX86_ARM : public Layer {
 public:
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
