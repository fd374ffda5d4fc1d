// Depthwise convolution (one input and one output channel per group), computed directly.
#pragma once

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Every group has exactly one input and one output channel; any kernel, stride, padding and dilation.
bool nk_depthwise_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& out);
// The convolutions the vector bodies take: 3x3, stride 1, no dilation, one column of padding on rows of at least
// 8 outputs, under an instruction-set limit with FMA. Elsewhere the forward runs the general loops.
bool nk_depthwise_vectorised(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight,
                             const TensorDesc& out);
// b and e may be null; e's activation is applied to the output (its overlapsInput is not supported: y must not
// share memory with x). With threads above 1 the channels are shared out among that many threads.
void nk_depthwise_forward(const TensorDesc& in, const float* x, const TensorDesc& weight, const float* w,
                          const float* b, const NkConvDesc* d, const TensorDesc& out, float* y, int32_t threads = 1,
                          const NkEpilogue* e = nullptr);

}  // namespace hpc::nxrwrapper
