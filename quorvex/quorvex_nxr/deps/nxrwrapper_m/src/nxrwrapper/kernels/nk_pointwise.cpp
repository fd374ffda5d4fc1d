/*
 * Applies simple float formulas element by element. The one-input kernels share a check of type,
 * element count and pointers and then walk the data as a flat array, so their dimensions play no
 * part. The scaled sum does look at dimensions, because it spreads one factor over each
 * height-by-width plane. Outputs are written in index order from inputs at the same index.
 */
#include "nxrwrapper/kernels/nk_pointwise.h"

#include <algorithm>
#include <cstring>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {
namespace {

// Only the element counts are compared, so tensors of different shapes but equal size pass.
int32_t checkFloatUnary(const TensorDesc& in, const void* x, const TensorDesc& out, const void* y) {
  if (in.dataType != kFloat32 || out.dataType != kFloat32) return kNotSupported;
  if (out.count != in.count) return kMismatchedDimensions;
  if (in.count != 0 && (!x || !y)) return kNullPointer;
  return kSuccess;
}

// With the value as first argument of max and min, a NaN fails both comparisons and is returned as
// it is.
inline float clamp6(float v) { return std::min(std::max(v, 0.f), 6.f); }

}  // namespace

int32_t nk_relu6_run(const void*, const TensorDesc& in, const float* x, const float* slope, const TensorDesc& out,
                     float* y) {
  if (int32_t s = checkFloatUnary(in, x, out, y)) return s;
  const uint64_t n = in.count;
  const float a = slope ? *slope : 0.f;
  // The zero slope has its own loop because 0 * min(x, 0) would be NaN for an input of negative
  // infinity, where the plain clamp gives 0.
  if (a == 0.f) {
    for (uint64_t i = 0; i < n; ++i) y[i] = clamp6(x[i]);
  } else {
    // With slope 0.1, an input of -2 gives -0.2 and an input of 8 gives 6.
    for (uint64_t i = 0; i < n; ++i) y[i] = a * std::min(x[i], 0.f) + clamp6(x[i]);
  }
  return kSuccess;
}

int32_t nk_hswish_run(const void*, const TensorDesc& in, const float* x, const TensorDesc& out, float* y) {
  if (int32_t s = checkFloatUnary(in, x, out, y)) return s;
  // The factor is 0 up to x = -3 and 1 from x = 3 on; in between, x = 1 gives 1 * 4 / 6, about
  // 0.667.
  for (uint64_t i = 0; i < in.count; ++i) y[i] = x[i] * clamp6(x[i] + 3.f) / 6.f;
  return kSuccess;
}

// Looks only at whether the three pointers are present; types, counts and data are left to the run
// call.
int32_t nk_abs_prepare(const void* ctx, const TensorDesc* in, const TensorDesc* out) {
  return ctx && in && out ? kSuccess : kInvalidArguments;
}

int32_t nk_abs_run(const void*, const TensorDesc& in, const float* x, const TensorDesc& out, float* y) {
  if (int32_t s = checkFloatUnary(in, x, out, y)) return s;
  for (uint64_t i = 0; i < in.count; ++i) {
    // Working on the bits also turns -0 into +0 and clears the sign of a NaN. memcpy avoids
    // reading a float through an integer pointer.
    uint32_t bits;
    std::memcpy(&bits, &x[i], sizeof bits);
    bits &= 0x7fffffffu;
    std::memcpy(&y[i], &bits, sizeof bits);
  }
  return kSuccess;
}

int32_t nk_axpy_run(const void*, const TensorDesc& ad, const float* a, const TensorDesc& xd, const float* x,
                    const TensorDesc& yd, const float* y, const TensorDesc& outd, float* out) {
  for (const TensorDesc* d : {&ad, &xd, &yd, &outd})
    if (d->dataType != kFloat32) return kNotSupported;
  if (ad.dims[3] != xd.dims[3] || ad.dims[2] != xd.dims[2] || ad.dims[1] != 1 || ad.dims[0] != 1)
    return kMismatchedDimensions;
  for (int i = 0; i < 4; ++i)
    if (yd.dims[i] != xd.dims[i]) return kMismatchedDimensions;
  if (yd.count != xd.count || outd.count != xd.count) return kMismatchedDimensions;
  // Empty tensors succeed here, before the pointer test, so their data may be null.
  if (xd.count == 0) return kSuccess;
  if (!a || !x || !y || !out) return kNullPointer;
  const uint64_t planes = xd.dims[3] * xd.dims[2], plane = xd.dims[1] * xd.dims[0];
  for (uint64_t p = 0; p < planes; ++p) {
    // Planes are numbered with the channel varying fastest, which matches the layout of a: with 3
    // channels, batch item 1 and channel 2 use a[5].
    const float s = a[p];
    const uint64_t base = p * plane;
    for (uint64_t i = 0; i < plane; ++i) out[base + i] = s * x[base + i] + y[base + i];
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
