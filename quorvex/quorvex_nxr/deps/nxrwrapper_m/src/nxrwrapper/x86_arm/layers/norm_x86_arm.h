// BNX86_ARM and LRNX86_ARM with their executors: CPU per-channel BN and local response normalisation.
// Both keep bottom 0's shape and may run in place.
#pragma once

#include "nxrwrapper/kernels/nk_norm.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class BNExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkBNDesc desc;
  TensorDesc in, out;
  const float* x = nullptr;
  float* y = nullptr;
  const float* scale = nullptr;
  const float* shift = nullptr;
  const float* statistics = nullptr;
};

class BNX86_ARM : public Layer {
 public:
  // The weights were loaded for one channel count; another input cannot use them.
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

class LRNExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkLRNDesc desc;
  TensorDesc in, out;
  const float* x = nullptr;
  float* y = nullptr;
};

class LRNX86_ARM : public Layer {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
