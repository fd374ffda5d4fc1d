// Element-wise rescaling on 32-bit float (Scales also 64-bit): per-slice factors, one affine map, batch
// normalisation with stored statistics and the logarithm. Status 0 success, 1/2 not supported, 7 invalid.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

class Tensor;

// y[k] = x[k] s[d] (+ b[d]) with k = (o dim + d) inner + i; b may be null. 7 unless 32-bit float.
int32_t nk_scale_run(uint64_t outer, uint64_t dim, uint64_t inner, const Tensor& in, const float* x,
                     const float* s, const float* b, float* y);
// y = alpha x + beta over the whole tensor; 32-bit or 64-bit float, 1 otherwise.
int32_t nk_scales_run(float alpha, const Tensor& in, const void* x, float beta, void* y);
// Channel c: ((x - mean) (variance + eps)^-0.5) slope + bias; `statistics` holds 4 rows of C values in that
// order (slope, bias, mean, variance). 7 unless 32-bit float.
int32_t nk_zxybn_run(const Tensor& in, const float* x, const float* statistics, float eps, float* y);

struct NkLogDesc {
  float base = -1.f, scale = 1.f, shift = 0.f;
};
// y = ln(shift + scale x) / ln(base) for base > 0, else the natural logarithm. 2 unless 32-bit float.
int32_t nk_log_run(const NkLogDesc& d, const Tensor& in, const float* x, float* y);

}  // namespace hpc::nxrwrapper
