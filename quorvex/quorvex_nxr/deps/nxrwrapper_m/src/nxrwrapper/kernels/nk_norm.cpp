/*
 * Normalises float tensors, either per channel with a mean and variance or per element with the
 * sum of squares of its neighbourhood. Both kernels validate through the same shape, type and
 * pointer check, accumulate in double and round to float when storing. Batch normalisation can
 * write over its input because a channel's statistics are complete before its first output is
 * stored. Local response normalisation still needs the original neighbours of later elements, so
 * it goes through a temporary buffer.
 */
#include "nxrwrapper/kernels/nk_norm.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {
namespace {

// Shape is tested before type and pointers, so a mismatch in several respects reports the
// dimensions. Null data is accepted only for an empty input.
int32_t checkSame(const TensorDesc& in, const float* x, const TensorDesc& out, const float* y) {
  for (int d = 0; d < 4; ++d)
    if (in.dims[d] != out.dims[d]) return kMismatchedDimensions;
  if (out.dataType != in.dataType) return kInvalidArguments;
  if (in.count && (!x || !y)) return kNullPointer;
  return kSuccess;
}

}  // namespace

int32_t nk_bn_forward(const void*, const NkBNDesc* d, const TensorDesc& in, const float* x, const float* a,
                      const float* b, const float* stats, const TensorDesc& out, float* y) {
  if (!d) return kNullDescriptor;
  if (in.dataType != kFloat32) return kNotSupported;
  if (int32_t s = checkSame(in, x, out, y)) return s;
  if (!a || !b || (d->movingAverage && !stats)) return kNullPointer;
  const uint64_t plane = in.dims[0] * in.dims[1], channels = in.dims[2], batch = in.dims[3];
  const double m = double(plane * batch);
  for (uint64_t c = 0; c < channels; ++c) {
    double mean, var;
    if (d->movingAverage) {
      // The variances follow all the means: with 3 channels, channel 1 uses stats[1] and stats[4].
      mean = stats[c];
      var = stats[channels + c];
    } else {
      // The first pass fixes the mean and the second sums squared deviations from it. Dividing by
      // m gives the population variance: values 1 and 3 have mean 2, squares 2 and variance 1. An
      // empty channel gets 0 for both.
      double sum = 0, squares = 0;
      for (uint64_t n = 0; n < batch; ++n)
        for (uint64_t i = 0; i < plane; ++i) sum += x[(n * channels + c) * plane + i];
      mean = m > 0 ? sum / m : 0;
      for (uint64_t n = 0; n < batch; ++n)
        for (uint64_t i = 0; i < plane; ++i) {
          const double v = x[(n * channels + c) * plane + i] - mean;
          squares += v * v;
        }
      var = m > 0 ? squares / m : 0;
    }
    // For a constant channel the variance is 0, and varEps is what keeps the divisor above zero.
    const double scale = a[c] / std::sqrt(var + d->varEps);
    for (uint64_t n = 0; n < batch; ++n)
      for (uint64_t i = 0; i < plane; ++i) {
        const uint64_t k = (n * channels + c) * plane + i;
        y[k] = float((x[k] - mean) * scale + b[c]);
      }
  }
  return kSuccess;
}

int32_t nk_lrn_forward(const void*, const NkLRNDesc* d, const TensorDesc& in, const float* x,
                       const TensorDesc& out, float* y) {
  if (!d) return kNullDescriptor;
  if (d->region > 1 || d->localSize == 0) return kInvalidArguments;
  if (in.dataType != kFloat32) return d->region == 0 ? kNotImplemented : kNotSupported;
  if (int32_t s = checkSame(in, x, out, y)) return s;
  const int64_t w = int64_t(in.dims[0]), h = int64_t(in.dims[1]), channels = int64_t(in.dims[2]);
  // pre is the part of the window before the centre. Size 5 gives 2 on each side; size 4 gives 1
  // before and 2 after.
  const int64_t plane = w * h, size = int64_t(d->localSize), pre = (size - 1) / 2;
  // The result may overwrite the input: it is computed into a buffer first.
  std::vector<float> result(in.count);
  for (uint64_t n = 0; n < in.dims[3]; ++n) {
    const float* xs = x + n * channels * plane;
    float* rs = result.data() + n * channels * plane;
    for (int64_t c = 0; c < channels; ++c)
      for (int64_t i = 0; i < plane; ++i) {
        const float v = xs[c * plane + i];
        double scale;
        if (d->region == 0) {
          double sum = 0;
          // The window is cut at the first and last channel, yet the divisor below stays the full
          // size: with size 5, channel 0 sums channels 0 to 2 and still divides by 5.
          for (int64_t cc = std::max<int64_t>(0, c - pre); cc <= std::min(channels - 1, c - pre + size - 1); ++cc)
            sum += double(xs[cc * plane + i]) * xs[cc * plane + i];
          scale = d->k + d->alpha / double(size) * sum;
        } else {
          // Average of the squares over the window clipped to the padded plane, padded positions counting 0.
          const int64_t r = i / w, col = i % w;
          const int64_t r0 = r - pre, c0 = col - pre;
          // The area is taken before the window is cut to the real plane. With size 3 and width 4,
          // column 0 spans -1 to 1 and counts 3 columns though only two are read. An even size can
          // shrink at the far edge: size 4 at column 3 spans 2 to 4, also 3 columns.
          const int64_t r1 = std::min(r0 + size, h + pre), c1 = std::min(c0 + size, w + pre);
          const double area = double((r1 - r0) * (c1 - c0));
          double sum = 0;
          for (int64_t yy = std::max<int64_t>(r0, 0); yy < std::min(r1, h); ++yy)
            for (int64_t xx = std::max<int64_t>(c0, 0); xx < std::min(c1, w); ++xx) {
              const double q = xs[c * plane + yy * w + xx];
              sum += q * q;
            }
          scale = 1.0 + d->alpha * (sum / area);
        }
        rs[c * plane + i] = float(v * std::pow(scale, -double(d->beta)));
      }
  }
  std::copy(result.begin(), result.end(), y);
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
