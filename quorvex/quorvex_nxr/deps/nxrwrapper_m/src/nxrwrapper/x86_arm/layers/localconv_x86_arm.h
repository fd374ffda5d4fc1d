// CPU layer "Localconvolution": bottom 0 the single-plane image, bottom 1 its per-pixel kernels (and bias
// plane); top 0 of the image's shape. Unsupported settings refuse at prepare instead of at the first run.
#pragma once

#include "nxrwrapper/kernels/nk_localconv.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class LocalConvolutionBase : public Layer {
 public:
  // Top 0 takes the image's shape, which must be another tensor than either input.
  void reshape() override;
};

class LocalConvolutionExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* kernelContext = nullptr;
  NkLocalConvDesc desc;
  TensorDesc image, kernels;
  const float* x = nullptr;
  const float* w = nullptr;
  void* workspace = nullptr;
  float* y = nullptr;
};

class LocalConvolutionX86_ARM : public LocalConvolutionBase {
 public:
  // The workspace need; check_error 2 or 7 for what the kernel cannot compute.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
