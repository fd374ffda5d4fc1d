// CPU layers "Unpooling" (each value back over its pooling window: at its recorded position with a mask
// bottom, else at the window's corner, or spread over it), "BilinearSample" (an image sampled at a grid of
// normalised coordinates) and "AdaptiveBilateralSliceApply" (shaped and checked; no CPU arithmetic, so it
// refuses to prepare).
#pragma once

#include "nxrwrapper/kernels/nk_sampling.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class UnpoolingExecutorX86_ARM : public Executor {
 public:
  void run() override;
  NkUnpoolDesc desc;
  const Tensor *in = nullptr, *mask = nullptr, *out = nullptr;
  const float* x = nullptr;
  const void* maskData = nullptr;
  float* y = nullptr;
};

class UnpoolingX86_ARM : public Layer {
 public:
  // check_error 7 when a mask bottom does not hold one position per input element.
  void reshape() override;
  // check_error 1 unless input and output are 32-bit float.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class BilinearSampleExecutorX86_ARM : public Executor {
 public:
  void run() override;
  const Tensor *grid = nullptr, *image = nullptr, *top = nullptr;
  const float *g = nullptr, *x = nullptr;
  float* y = nullptr;
};

class BilinearSampleX86_ARM : public Layer {
 public:
  void reshape() override;
  // check_error 1 unless 32-bit float.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class ABSAX86_ARM : public Layer {
 public:
  void reshape() override;
  // Writes the type's refusal line and throws check_error(1).
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
