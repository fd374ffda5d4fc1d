/*
 * Four independent kernels that rescale, shift or take the logarithm of tensor data in plain
 * arrays. Each checks the element type and its pointers, then makes one pass in storage order and
 * returns a status. No state is kept between calls. An output element is computed from the input
 * element of the same index plus shared factors, so writing the output over the input gives the
 * same values.
 */
#include "nxrwrapper/kernels/nk_scaling.h"

#include <cmath>

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

int32_t nk_scale_run(uint64_t outer, uint64_t dim, uint64_t inner, const Tensor& in, const float* x,
                     const float* s, const float* b, float* y) {
  if (in.dataType() != kFloat32) return kInvalidArguments;
  if (!x || !s || !y) return kInvalidArguments;
  for (uint64_t o = 0; o < outer; ++o)
    for (uint64_t d = 0; d < dim; ++d) {
      // Slices follow each other by outer, then dim: with dim 3 and inner 4, o = 1 and d = 2 start
      // at (1 * 3 + 2) * 4 = 20.
      const uint64_t base = (o * dim + d) * inner;
      const float f = s[d], add = b ? b[d] : 0.f;
      for (uint64_t i = 0; i < inner; ++i) y[base + i] = x[base + i] * f + add;
    }
  return kSuccess;
}

int32_t nk_scales_run(float alpha, const Tensor& in, const void* x, float beta, void* y) {
  const uint64_t n = in.count();
  // Null pointers pass for an empty tensor, whose type is still checked below.
  if (n && (!x || !y)) return kInvalidArguments;
  if (in.dataType() == kFloat32) {
    const auto* a = static_cast<const float*>(x);
    auto* out = static_cast<float*>(y);
    for (uint64_t i = 0; i < n; ++i) out[i] = alpha * a[i] + beta;
  } else if (in.dataType() == kFloat64) {
    const auto* a = static_cast<const double*>(x);
    auto* out = static_cast<double*>(y);
    for (uint64_t i = 0; i < n; ++i) out[i] = double(alpha) * a[i] + double(beta);
  } else {
    return kNotSupported;
  }
  return kSuccess;
}

int32_t nk_zxybn_run(const Tensor& in, const float* x, const float* statistics, float eps, float* y) {
  if (in.dataType() != kFloat32) return kInvalidArguments;
  if (!x || !statistics || !y) return kInvalidArguments;
  const uint64_t C = in.channels(), plane = in.width() * in.height(), N = in.batch();
  const float *slope = statistics, *bias = statistics + C, *mean = statistics + 2 * C, *var = statistics + 3 * C;
  for (uint64_t n = 0; n < N; ++n)
    for (uint64_t c = 0; c < C; ++c) {
      // With eps above zero a variance of zero still gives a finite factor; variance 0.25 and eps
      // 0 give 2.
      const float r = std::pow(var[c] + eps, -0.5f);
      const float* src = x + (n * C + c) * plane;
      float* dst = y + (n * C + c) * plane;
      for (uint64_t i = 0; i < plane; ++i) dst[i] = (src[i] - mean[c]) * r * slope[c] + bias[c];
    }
  return kSuccess;
}

int32_t nk_log_run(const NkLogDesc& d, const Tensor& in, const float* x, float* y) {
  if (in.dataType() != kFloat32) return kNotImplemented;
  if (in.count() && (!x || !y)) return kInvalidArguments;
  // The factor changes the base: for base 2 it is about 1.4427, so an argument of 8 gives 2.0794 *
  // 1.4427 = 3.
  const float k = d.base > 0.f ? 1.f / std::log(d.base) : 1.f;
  for (uint64_t i = 0; i < in.count(); ++i) y[i] = std::log(d.shift + d.scale * x[i]) * k;
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
