// CPU layers "Exp" (e^(scale x + shift)), "InstanceNorm" (each plane to zero mean and unit variance) and
// "Reduce" (the mean along one axis). All three compute on 32-bit float only and refuse other types at
// prepare (check_error 1) rather than leave the top unwritten.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_planes.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class EXPExecutorX86_ARM : public Executor {
 public:
  void run() override;

  NkExpDesc desc;
  uint64_t count = 0;
  const float* x = nullptr;
  float* y = nullptr;
};

class EXPX86_ARM : public Layer {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class InstanceNormExecutorX86_ARM : public Executor {
 public:
  void run() override;

  uint64_t planes = 0, size = 0;
  const float* x = nullptr;
  float* y = nullptr;
};

class InstanceNormX86_ARM : public Layer {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class ReduceExecutorX86_ARM : public Executor {
 public:
  void run() override;

  uint32_t index = 0;
  uint64_t dims[4] = {1, 1, 1, 1};
  const float* x = nullptr;
  float* y = nullptr;
};

class ReduceX86_ARM : public Layer {
 public:
  // top 0: bottom 0's dims with the reduced one 1.
  void reshape() override;
  // check_error 7 for more than 4 dims, an empty reduced extent or running in place.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
