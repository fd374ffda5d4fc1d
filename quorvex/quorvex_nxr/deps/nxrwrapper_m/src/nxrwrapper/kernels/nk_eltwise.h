// Eltwise kernel: sum with coefficients, product or maximum of equally sized inputs.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

enum NkEltwiseOp : int32_t { kEltwiseMax = 0, kEltwiseSum = 1, kEltwiseProd = 2 };

// y[i] = op over the n inputs of xs[k][i], i < in.count; coeffs (n values) weigh the inputs of a sum.
// FLOAT32 and FLOAT64; FLOAT16 gives 2, other types 1; 3 for missing data, 7 for an unknown op or n = 0.
int32_t nk_eltwise_forward(const void* ctx, int32_t op, uint64_t n, const float* coeffs, const TensorDesc& in,
                           const void* const* xs, const TensorDesc& out, void* y);

}  // namespace hpc::nxrwrapper
