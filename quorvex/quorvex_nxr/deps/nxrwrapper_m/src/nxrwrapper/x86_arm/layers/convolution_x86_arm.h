// ConvolutionX86 and ConvExecutorX86: the CPU convolution with the algorithm chosen for its parameter.
#pragma once

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/layers/convolution_base.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ConvExecutorX86 : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  TensorDesc in, weight, bias, out;
  const float* x = nullptr;
  const float* w = nullptr;
  const float* b = nullptr;
  float* y = nullptr;
  NkConvDesc desc;
  int32_t algorithm = -1;
  void* workspace = nullptr;
  const void* packed = nullptr;
  // An activation that followed in the graph, applied as the output is stored (y is then the activation's top).
  NkEpilogue epilogue;
  bool fused = false;
};

class ConvolutionX86 : public ConvolutionBase {
 public:
  // Tests the parameter's algorithm on the current shapes; falls back to GEMM when it is not supported.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

  int32_t algorithm = 0;
};

}  // namespace hpc::nxrwrapper
