// Softmax kernel over the C dimension of a view N = outer, C = axis, H = inner, W = 1.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// y = exp(x - max) / sum exp(x - max) along C; FLOAT32 only (1 otherwise), 9 for unequal views.
int32_t nk_softmax_forward(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y);

}  // namespace hpc::nxrwrapper
