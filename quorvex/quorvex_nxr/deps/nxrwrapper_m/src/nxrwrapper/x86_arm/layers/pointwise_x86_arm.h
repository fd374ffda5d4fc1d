// CPU layers "ReLU6", "HSwish", "Abs" (one bottom, one top of its shape, in place allowed) and "Axpy"
// (bottoms a, x, y; top = a x x + y of x's shape). All compute 32-bit float only: prepare refuses another
// element type with check_error(1).
#pragma once

#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ReLU6ExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  TensorDesc in, out;
  const float* x = nullptr;
  const float* slope = nullptr;  // null when the layer has no slope
  float* y = nullptr;
  bool absorbed = false;  // the convolution before it clamps its output itself
};

class HSwishExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  TensorDesc in, out;
  const float* x = nullptr;
  float* y = nullptr;
};

class AbsExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  TensorDesc in, out;
  const float* x = nullptr;
  float* y = nullptr;
};

class AxpyExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  TensorDesc ad, xd, yd, outd;
  const float* a = nullptr;
  const float* x = nullptr;
  const float* y = nullptr;
  float* out = nullptr;
};

class ReLU6X86_ARM : public Layer {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class HSwishX86_ARM : public Layer {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class AbsX86_ARM : public Layer {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class AxpyX86_ARM : public Layer {
 public:
  // Top 0 takes bottom 1's shape.
  void reshape() override;
  // Refuses factors other than (N, C, 1, 1) of bottom 1's N and C, and a bottom 2 of another shape (9).
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
