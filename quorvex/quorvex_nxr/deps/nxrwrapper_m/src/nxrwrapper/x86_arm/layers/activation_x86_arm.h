// CPU element-wise activation layers "ReLU", "PReLU", "Sigmoid", "TanH" and "Power". One bottom, one top of
// the bottom's shape; all run in place when the top is the bottom.
#pragma once

#include "nxrwrapper/kernels/nk_activation.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// What every activation executor runs on; filled again when the executor is made again.
class UnaryExecutorX86_ARM : public Executor {
 public:
  void bind(const Layer& layer, const void* context);

  const void* context = nullptr;
  TensorDesc in, out;
  const void* x = nullptr;
  void* y = nullptr;
  // Set when the convolution before it applies the activation itself; run() then has nothing to do.
  bool absorbed = false;
};

class ReLUExecutorX86_ARM : public UnaryExecutorX86_ARM {
 public:
  void run() override;
  bool hasSlope = false;
  float slope = 0.f;
};

class PReLUExecutorX86_ARM : public UnaryExecutorX86_ARM {
 public:
  void run() override;
  bool shared = false;
  const float* slopes = nullptr;
};

class SigmoidExecutorX86_ARM : public UnaryExecutorX86_ARM {
 public:
  void run() override;
};

class TanHExecutorX86_ARM : public UnaryExecutorX86_ARM {
 public:
  void run() override;
};

class PowerExecutorX86_ARM : public UnaryExecutorX86_ARM {
 public:
  void run() override;
  NkPowerDesc desc;
};

class ReLUX86_ARM : public Layer {
 public:
  Executor* createExecutor(Executor* current) override;
};

class PReLUX86_ARM : public Layer {
 public:
  // The slopes were loaded for one channel count; another input cannot use them.
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

class SigmoidX86_ARM : public Layer {
 public:
  Executor* createExecutor(Executor* current) override;
};

class TanHX86_ARM : public Layer {
 public:
  Executor* createExecutor(Executor* current) override;
};

class PowerX86_ARM : public Layer {
 public:
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
