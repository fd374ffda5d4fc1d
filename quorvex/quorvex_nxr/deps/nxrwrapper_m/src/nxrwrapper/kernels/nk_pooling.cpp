/*
 * Holds the pooling parameters, derives output extents from them and computes maximum or average
 * pooling over float planes. The descriptor is filled first, the shape rule then gives the output
 * dimensions, and the check compares the two tensors and rejects zero kernels and strides. The
 * forward pass repeats only the pointer and type tests, so it needs non-zero strides and an output
 * shaped by that rule. It spreads output rows over threads and handles windows at the borders one
 * by one, while those wholly inside the input are computed together.
 */
#include "nxrwrapper/kernels/nk_pooling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"

namespace hpc::nxrwrapper {

int32_t nk_pooling_desc_set(NkPoolingDesc* d, int32_t mode, uint64_t kernel_h, uint64_t kernel_w, uint64_t pad_h,
                            uint64_t pad_w, uint64_t stride_h, uint64_t stride_w, bool ceilMode) {
  if (!d) return kInvalidArguments;
  // Marks the descriptor as filled in: the getter refuses one that still has the default 0.
  d->spatialDims = 2;
  d->mode = mode;
  d->kernel_h = kernel_h;
  d->kernel_w = kernel_w;
  d->pad_h = pad_h;
  d->pad_w = pad_w;
  d->stride_h = stride_h;
  d->stride_w = stride_w;
  d->ceilMode = ceilMode;
  return kSuccess;
}

// The output pointers are written without a test, so the caller must supply all eight.
int32_t nk_pooling_desc_get(const NkPoolingDesc* d, int32_t* mode, uint64_t* kernel_h, uint64_t* kernel_w,
                            uint64_t* pad_h, uint64_t* pad_w, uint64_t* stride_h, uint64_t* stride_w, bool* ceilMode) {
  if (!d || d->spatialDims != 2) return kInvalidArguments;
  *mode = d->mode;
  *kernel_h = d->kernel_h;
  *kernel_w = d->kernel_w;
  *pad_h = d->pad_h;
  *pad_w = d->pad_w;
  *stride_h = d->stride_h;
  *stride_w = d->stride_w;
  *ceilMode = d->ceilMode;
  return kSuccess;
}

namespace {
int64_t extent(const NkPoolingDesc* d, uint64_t in, uint64_t kernel, uint64_t pad, uint64_t stride) {
  int32_t num = static_cast<int32_t>(in + 2 * pad - kernel);
  float q = static_cast<float>(num) / static_cast<float>(stride);
  // Rounding decides whether a last partial window counts: input 6, kernel 3, no padding and
  // stride 2 give q = 1.5, so 3 outputs with ceilMode and 2 without.
  int64_t out = static_cast<int64_t>(d->ceilMode ? std::ceil(q) : std::floor(q)) + 1;
  // Drops a last window that would start past the input, in the trailing padding. Input 4, kernel
  // 2, padding 1 and stride 3 with ceilMode first give 3, but the third window starts at 6, not
  // below 4 + 1, so 2 remain. Padding in either direction turns this rule on for both.
  if ((d->pad_h || d->pad_w) && out > 0 && uint64_t(out - 1) * stride >= in + pad) --out;
  return out;
}
}  // namespace

int32_t nk_pooling_shape(const NkPoolingDesc* d, const TensorDesc& in, uint64_t out[4]) {
  // The strides are tested here because extent divides by them.
  if (!d || in.ndims != 4 || d->stride_w == 0 || d->stride_h == 0) return kInvalidArguments;
  // Sizes beyond 32 bits or a window past the padded input give no sound output extent.
  if (in.dims[0] > 0x7fffffff || in.dims[1] > 0x7fffffff || d->kernel_w > in.dims[0] + 2 * d->pad_w ||
      d->kernel_h > in.dims[1] + 2 * d->pad_h || d->pad_w > 0xffff || d->pad_h > 0xffff)
    return kInvalidArguments;
  int64_t ow = extent(d, in.dims[0], d->kernel_w, d->pad_w, d->stride_w);
  int64_t oh = extent(d, in.dims[1], d->kernel_h, d->pad_h, d->stride_h);
  if (ow < 1 || oh < 1) return kInvalidArguments;
  out[0] = uint64_t(ow);
  out[1] = uint64_t(oh);
  out[2] = in.dims[2];
  out[3] = in.dims[3];
  return kSuccess;
}

// Height and width of the two tensors are not compared; they follow from the shape rule.
int32_t nk_pooling_check(const NkPoolingDesc* d, const TensorDesc& in, const TensorDesc& out) {
  if (!d || in.dataType != out.dataType || in.ndims != out.ndims) return kInvalidArguments;
  if (in.dims[2] != out.dims[2] || in.dims[3] != out.dims[3] || d->mode > 2) return kInvalidArguments;
  if (!d->kernel_w || !d->kernel_h || !d->stride_w || !d->stride_h) return kInvalidArguments;
  return kSuccess;
}

int32_t nk_pooling_forward(const void* ctx, const NkPoolingDesc* d, const TensorDesc& in, const float* x,
                           const TensorDesc& out, float* y, float* mask) {
  if (!d || !x || !y) return kNullPointer;
  if (in.dataType != kFloat32) return kNotSupported;
  const int64_t planes = in.dims[3] * in.dims[2], h = in.dims[1], w = in.dims[0];
  const int64_t oh = out.dims[1], ow = out.dims[0];
  const int64_t kh = d->kernel_h, kw = d->kernel_w, sh = d->stride_h, sw = d->stride_w;
  const int64_t ph = d->pad_h, pw = d->pad_w;
  // The outputs whose windows lie wholly inside the input: [inA, inB) of every row whose window rows do.
  const int64_t inA = std::min(ow, (pw + sw - 1) / sw);
  // For w = 5, kw = 3, pw = 1, sw = 1 and ow = 5, inA is 1 and inB is 4, so columns 0 and 4 touch
  // padding. The test on w + pw avoids a negative quotient, which would round towards zero and
  // admit a window that does not fit.
  const int64_t inB = std::max(inA, w + pw >= kw ? std::min(ow, (w + pw - kw) / sw + 1) : int64_t(0));
  // Output rows of all planes shared out among the kernel threads; every row is computed on its own.
  const double work = double(planes * oh * ow) * double(kh * kw);
  nk_parallel(planes * oh, 1, nk_threads_for_elements(nk_context_threads(ctx), work), [&](int64_t r0, int64_t r1) {
    // Declared inside the callback so that each call has its own scratch space, reused from row to
    // row.
    std::vector<float> acc;
    std::vector<int64_t> at;
    for (int64_t r = r0; r < r1; ++r) {
      // Rows are numbered through all planes: with oh = 4, row 6 is row 2 of plane 1.
      const int64_t p = r / oh, oy = r % oh;
      const float* src = x + p * h * w;
      float* dst = y + (p * oh + oy) * ow;
      float* dstMask = mask ? mask + (p * oh + oy) * ow : nullptr;
      auto one = [&](int64_t ox) {
        int64_t y0 = oy * sh - ph, x0 = ox * sw - pw;
        int64_t y1 = std::min(y0 + kh, h + ph), x1 = std::min(x0 + kw, w + pw);
        // Measured after cutting at the padded border but before cutting at the real input. A 3 x
        // 3 window with padding 1 at the top left corner of a larger plane has padded = 9 and
        // covers 4 real positions, which are the divisors for modes 1 and 2.
        const int64_t padded = (y1 - y0) * (x1 - x0);
        y0 = std::max<int64_t>(y0, 0);
        x0 = std::max<int64_t>(x0, 0);
        y1 = std::min(y1, h);
        x1 = std::min(x1, w);
        float result = 0.f;
        int64_t best = -1;
        if (d->mode == 0) {
          // The strict comparison keeps the first of equal maxima. If nothing exceeds the start
          // value, as in a window of NaNs or one without input positions, best stays -1 and the
          // result becomes 0.
          result = -FLT_MAX;
          for (int64_t iy = y0; iy < y1; ++iy)
            for (int64_t ix = x0; ix < x1; ++ix)
              if (src[iy * w + ix] > result) {
                result = src[iy * w + ix];
                best = iy * w + ix;
              }
          if (best < 0) result = 0.f;
        } else {
          float sum = 0.f;
          for (int64_t iy = y0; iy < y1; ++iy)
            for (int64_t ix = x0; ix < x1; ++ix) sum += src[iy * w + ix];
          const int64_t inside = (y1 - y0) * (x1 - x0);
          const int64_t divisor = d->mode == 1 ? padded : inside;
          result = divisor > 0 ? sum / static_cast<float>(divisor) : 0.f;
        }
        dst[ox] = result;
        if (dstMask) dstMask[ox] = static_cast<float>(best);
      };
      const int64_t y0 = oy * sh - ph;
      // Windows crossing the top or bottom border need cutting in every column, so the whole row
      // takes the general path.
      if (y0 < 0 || y0 + kh > h || inA >= inB) {
        for (int64_t ox = 0; ox < ow; ++ox) one(ox);
        continue;
      }
      for (int64_t ox = 0; ox < inA; ++ox) one(ox);
      // The inner windows side by side, window element by element: each output still sees its elements in the
      // order above (so the same bits), but the outputs' sums no longer wait on each other.
      const int64_t n = inB - inA;
      // Top left element of the first inner window; the window of output inA + i starts i * sw
      // further on. With sw = 2 and pw = 1, inA is 1 and the column is 1, so the pointer stays
      // inside the row.
      const float* base = src + y0 * w + inA * sw - pw;
      // Both buffers still hold the previous row's values and must be reset for each row.
      acc.assign(size_t(n), d->mode == 0 ? -FLT_MAX : 0.f);
      if (d->mode == 0) at.assign(size_t(n), -1);
      for (int64_t iy = 0; iy < kh; ++iy)
        for (int64_t ix = 0; ix < kw; ++ix) {
          const float* row = base + iy * w + ix;
          if (d->mode != 0) {
            for (int64_t i = 0; i < n; ++i) acc[size_t(i)] += row[i * sw];
            continue;
          }
          // Counted from the start of the plane, not of the window, so the mask has the same
          // meaning as on the general path.
          const int64_t index = (y0 + iy) * w + inA * sw - pw + ix;
          for (int64_t i = 0; i < n; ++i)
            if (row[i * sw] > acc[size_t(i)]) {
              acc[size_t(i)] = row[i * sw];
              at[size_t(i)] = index + i * sw;
            }
        }
      // Inner windows contain no padding, so both average modes divide by the full kernel area.
      const float divisor = static_cast<float>(kh * kw);
      for (int64_t i = 0; i < n; ++i) {
        // Repeats the general path's fallback of value 0 and index -1, so a result does not depend
        // on which path computed it.
        const bool none = d->mode == 0 && at[size_t(i)] < 0;
        dst[inA + i] = d->mode == 0 ? (none ? 0.f : acc[size_t(i)]) : acc[size_t(i)] / divisor;
        if (dstMask) dstMask[inA + i] = d->mode == 0 ? static_cast<float>(at[size_t(i)]) : -1.f;
      }
      for (int64_t ox = inB; ox < ow; ++ox) one(ox);
    }
  }, 4);
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
