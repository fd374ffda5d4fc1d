/*
 * Computes an exponential, a per-plane normalisation and a mean along one dimension on plain float
 * arrays whose extents the caller passes in. The functions share no state and report any refused
 * argument with the same status. The reduced shape describes the output that the mean writes, so
 * the caller sizes that output from it with the same index.
 */
#include "nxrwrapper/kernels/nk_planes.h"

#include <cmath>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

int32_t nk_exp_run(const NkExpDesc& d, uint64_t n, const float* x, float* y) {
  if (n && (!x || !y)) return kInvalidArguments;
  for (uint64_t i = 0; i < n; ++i) y[i] = std::exp(d.scale * x[i] + d.shift);
  return kSuccess;
}

int32_t nk_instancenorm_run(uint64_t planes, uint64_t size, const float* x, float* y) {
  if (planes && size && (!x || !y)) return kInvalidArguments;
  for (uint64_t p = 0; p < planes; ++p) {
    const float* in = x + p * size;
    float* out = y + p * size;
    // Running mean and population variance, one pass.
    float mean = 0.f, m = 0.f;
    // m holds the variance of the values seen so far, rescaled at each step. For 1 and 3, the
    // first step gives mean 1 and m 0; the second has dlt 2 and f 0.5, giving mean 2 and m 0.25 *
    // 4 = 1.
    for (uint64_t i = 0; i < size; ++i) {
      const float n = float(i + 1), dlt = in[i] - mean, f = (n - 1.f) / n;
      mean += dlt / n;
      m = f * m + (f / n) * dlt * dlt;
    }
    // The constant keeps the divisor above zero, so a plane of equal finite values comes out as
    // zeros.
    const float s = std::sqrt(m + 0.00001f);
    for (uint64_t i = 0; i < size; ++i) out[i] = (in[i] - mean) / s;
  }
  return kSuccess;
}

int32_t nk_reduce_shape(uint32_t index, const uint64_t in[4], uint64_t out[4]) {
  if (index > 3 || !in || !out) return kInvalidArguments;
  for (int i = 0; i < 4; ++i) out[i] = in[i];
  out[index] = 1;
  return kSuccess;
}

int32_t nk_reduce_mean_run(uint32_t index, const uint64_t dims[4], const float* x, float* y) {
  if (index > 3 || !dims || !x || !y) return kInvalidArguments;
  uint64_t inner = 1, outer = 1;
  // With dims (2, 3, 4, 5) and index 1, inner is 2, outer is 20 and each mean covers 3 values
  // spaced 2 apart.
  for (uint32_t i = 0; i < index; ++i) inner *= dims[i];
  for (uint32_t i = index + 1; i < 4; ++i) outer *= dims[i];
  const uint64_t n = dims[index];
  if (n == 0) return kInvalidArguments;
  for (uint64_t o = 0; o < outer; ++o) {
    // Adjacent values are summed in four interleaved partial sums, then the leftovers: for n = 6,
    // elements 4 and 5 are added last. Changing this order can change the rounding.
    if (inner == 1) {
      const float* v = x + o * n;
      float s[4] = {0.f, 0.f, 0.f, 0.f};
      const uint64_t body = n / 4 * 4;
      for (uint64_t j = 0; j < body; ++j) s[j % 4] += v[j];
      float total = (s[0] + s[2]) + (s[1] + s[3]);
      for (uint64_t j = body; j < n; ++j) total += v[j];
      y[o] = total / float(n);
      continue;
    }
    const float reciprocal = 1.f / float(n);
    const uint64_t body = inner / 4 * 4;
    for (uint64_t i = 0; i < inner; ++i) {
      float sum = 0.f;
      for (uint64_t j = 0; j < n; ++j) sum += x[(o * n + j) * inner + i];
      // Whole groups of four positions multiply by the reciprocal and the rest divide, which may
      // differ in the last bit. With inner 6, positions 0 to 3 multiply while 4 and 5 divide.
      y[o * inner + i] = i < body ? sum * reciprocal : sum / float(n);
    }
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
