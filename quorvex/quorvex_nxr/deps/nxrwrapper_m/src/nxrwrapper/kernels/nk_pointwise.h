// Clamped and signed element-wise kernels (ReLU6, hard swish, absolute value) and the scaled sum a x x + y.
// Every kernel writes over in.count elements (y may equal x) and computes 32-bit float only: status 1 for
// another element type, 3 for missing data, 9 when the output holds another element count.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// y = min(max(x, 0), 6), plus slope x min(x, 0) when slope is given (null: no slope).
int32_t nk_relu6_run(const void* ctx, const TensorDesc& in, const float* x, const float* slope,
                     const TensorDesc& out, float* y);
// y = x x min(max(x + 3, 0), 6) / 6.
int32_t nk_hswish_run(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y);
// 7 when one handle is missing.
int32_t nk_abs_prepare(const void* ctx, const TensorDesc* in, const TensorDesc* out);
// y = x with the sign bit cleared.
int32_t nk_abs_run(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y);
// out(n, c, h, w) = a(n, c) x x(n, c, h, w) + y(n, c, h, w). a is (N, C, 1, 1) of x's N and C, y has x's
// dims and out as many elements; 9 otherwise.
int32_t nk_axpy_run(const void* ctx, const TensorDesc& ad, const float* a, const TensorDesc& xd, const float* x,
                    const TensorDesc& yd, const float* y, const TensorDesc& outd, float* out);

}  // namespace hpc::nxrwrapper
