/*
 * Normalises each channel of a batch by a mean and variance computed in double precision. These
 * come either from the stored sums divided by the stored factor, or from the batch itself, in
 * which case the stored values are also updated. All statistics are complete before the first
 * output is written, and each output reads only the input at its own index, so y may equal x.
 */
#include "nxrwrapper/kernels/nk_batchnorm.h"

#include <cmath>
#include <vector>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

int32_t nk_batchnorm_forward(const void*, const NkBatchNormDesc* d, const TensorDesc& in, const float* x,
                             float* mean, float* variance, float* factor, const TensorDesc& out, float* y) {
  if (!d) return kNullDescriptor;
  if (in.dataType != kFloat32 || out.dataType != kFloat32) return kNotSupported;
  if (out.count < in.count) return kMismatchedDimensions;
  if (!mean || !variance || !factor) return kNullPointer;
  if (in.count == 0) return kSuccess;
  if (!x || !y) return kNullPointer;
  const uint64_t plane = in.dims[0] * in.dims[1], channels = in.dims[2], batch = in.dims[3];
  const uint64_t m = plane * batch;
  std::vector<double> mu(channels), var(channels);
  if (d->useGlobalStats) {
    // A zero factor makes mean and variance zero, leaving eps alone under the square root.
    const double s = *factor == 0.f ? 0.0 : 1.0 / double(*factor);
    for (uint64_t c = 0; c < channels; ++c) {
      mu[c] = s * mean[c];
      var[c] = s * variance[c];
    }
  } else {
    for (uint64_t c = 0; c < channels; ++c) {
      double sum = 0, squares = 0;
      for (uint64_t n = 0; n < batch; ++n) {
        const float* p = x + (n * channels + c) * plane;
        for (uint64_t i = 0; i < plane; ++i) sum += p[i];
      }
      mu[c] = sum / double(m);
      for (uint64_t n = 0; n < batch; ++n) {
        const float* p = x + (n * channels + c) * plane;
        for (uint64_t i = 0; i < plane; ++i) squares += (p[i] - mu[c]) * (p[i] - mu[c]);
      }
      var[c] = squares / double(m);
    }
    // The stored values are decayed sums and the factor is the sum of their weights. With f = 0.5,
    // factor 1, stored mean 4 and batch mean 1, the new pair is 3 and 1.5, which reads back as 2.
    const float f = d->movingAverageFraction;
    *factor = f * *factor + 1.f;
    // A single sample has no unbiased variance; its correction factor is taken as 1.
    const double correction = m > 1 ? double(m) / double(m - 1) : 1.0;
    for (uint64_t c = 0; c < channels; ++c) {
      mean[c] = float(mu[c] + f * mean[c]);
      variance[c] = float(var[c] * correction + f * variance[c]);
    }
  }
  for (uint64_t n = 0; n < batch; ++n)
    for (uint64_t c = 0; c < channels; ++c) {
      const double inv = 1.0 / std::sqrt(var[c] + d->eps);
      const float* p = x + (n * channels + c) * plane;
      float* q = y + (n * channels + c) * plane;
      for (uint64_t i = 0; i < plane; ++i) q[i] = float((p[i] - mu[c]) * inv);
    }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
