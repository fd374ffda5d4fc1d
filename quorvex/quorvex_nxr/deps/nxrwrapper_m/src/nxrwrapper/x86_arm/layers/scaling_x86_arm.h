// CPU layers "Scale" (factor per slice of axes, optional bias), "Scales" (alpha x + beta), "ZXYBN" (batch
// normalisation with stored statistics) and "Log". They keep the input's shape and refuse at prepare
// (check_error 1) element types they do not compute rather than leave the top unwritten.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_scaling.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class ScaleExecutorX86_ARM : public Executor {
 public:
  void run() override;

  uint64_t outer = 0, dim = 0, inner = 0;
  const Tensor* in = nullptr;
  const float* x = nullptr;
  const float* scale = nullptr;
  const float* bias = nullptr;  // null without bias_term
  float* y = nullptr;
};

class ScaleX86_ARM : public Layer {
 public:
  // check_error 7 when the factors (or the bias) do not hold one value per slice.
  void reshape() override;
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

  uint64_t outer = 0, dim = 0, inner = 0;
};

class ScalesExecutorX86_ARM : public Executor {
 public:
  void run() override;

  float alpha = 1.f, beta = 0.f;
  const Tensor* in = nullptr;
  const void* x = nullptr;
  void* y = nullptr;
};

class ScalesX86_ARM : public Layer {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class ZXYBNExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const Tensor* in = nullptr;
  const float* x = nullptr;
  const float* statistics = nullptr;
  float eps = 0.f;
  float* y = nullptr;
};

class ZXYBNX86_ARM : public Layer {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class LogExecutorX86_ARM : public Executor {
 public:
  void run() override;

  NkLogDesc desc;
  const Tensor* in = nullptr;
  const float* x = nullptr;
  float* y = nullptr;
};

class LogX86_ARM : public Layer {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
