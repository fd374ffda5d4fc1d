// DeconvolutionX86_ARM and its executor: the CPU transposed convolution.
#pragma once

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/layers/deconvolution_base.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// The arguments of one deconvolution call: descriptors and settings are its own copies, the
// pointers refer to memory held by the tensors and the parameter.
class DeconvolutionExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  TensorDesc in, weight, bias, out;
  const float* x = nullptr;
  const float* w = nullptr;
  const float* b = nullptr;
  float* y = nullptr;
  NkConvDesc desc;
};

// Adds only the creation of the executor to what DeconvolutionBase provides.
class DeconvolutionX86_ARM : public DeconvolutionBase {
 public:
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
