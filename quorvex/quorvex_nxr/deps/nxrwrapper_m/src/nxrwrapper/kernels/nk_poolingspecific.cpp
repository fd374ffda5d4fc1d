/*
 * Turns an input width and height plus a wanted number of output cells into an ordinary pooling
 * window, kept in a heap record owned by the caller. The set function derives kernel, pad and
 * stride from the input; the shape function then runs the usual pooling size formula over that
 * record, and the check rejects records a pooling pass could not use. Sizes are innermost first,
 * so dims[0] is the width and dims[1] the height.
 */
#include "nxrwrapper/kernels/nk_poolingspecific.h"

#include <cmath>
#include <new>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

int32_t nk_poolingspecific_desc_create(NkPoolingSpecificDesc** out, uint32_t spatialDims, uint64_t kernel_w,
                                       uint64_t kernel_h, uint64_t pad_w, uint64_t pad_h, uint64_t stride_w,
                                       uint64_t stride_h, uint64_t spe_w, uint64_t spe_h, uint32_t mode) {
  if (!out) return kInvalidArguments;
  auto* d = new (std::nothrow) NkPoolingSpecificDesc();
  if (!d) return kAllocationFailed;
  *d = {spatialDims, kernel_w, kernel_h, pad_w, pad_h, stride_w, stride_h, spe_w, spe_h, mode};
  *out = d;
  return kSuccess;
}

int32_t nk_poolingspecific_desc_release(NkPoolingSpecificDesc* d) {
  delete d;
  return kSuccess;
}

int32_t nk_poolingspecific_desc_set(NkPoolingSpecificDesc* d, const TensorDesc& in, uint32_t mode, uint64_t spe_w,
                                    uint64_t spe_h) {
  if (!d || spe_w == 0 || spe_h == 0) return kInvalidArguments;
  const uint64_t W = in.dims[0], H = in.dims[1];
  // The kernel is the input size divided by the cell count, rounded up, and the pad is half of the
  // overshoot, also rounded up. W = 10 with spe_w = 4 gives kernel 3, which covers 12, so pad is
  // (12 - 10 + 1) / 2 = 1. An empty side gives kernel 0, which the shape and check functions
  // refuse.
  d->kernel_w = (W + spe_w - 1) / spe_w;
  d->kernel_h = (H + spe_h - 1) / spe_h;
  d->pad_w = (d->kernel_w * spe_w - W + 1) / 2;
  d->pad_h = (d->kernel_h * spe_h - H + 1) / 2;
  d->stride_w = d->kernel_w;
  d->stride_h = d->kernel_h;
  d->spe_w = spe_w;
  d->spe_h = spe_h;
  d->mode = mode;
  return kSuccess;
}

namespace {

uint64_t outputSize(uint64_t in, uint64_t kernel, uint64_t pad, uint64_t stride) {
  const float span = float(int64_t(in + 2 * pad) - int64_t(kernel)) / float(stride);
  uint64_t out = uint64_t(std::ceil(double(span))) + 1;
  // Drops a last window that would start past the input and its leading pad. For in = 8 and 3
  // cells, kernel and stride are 3 and pad is 1: the span 7/3 rounds up to 3, giving 4, but window
  // 4 starts at 9 >= 8 + 1, so 3 remain.
  if (pad != 0 && (out - 1) * stride >= in + pad) --out;
  return out;
}

}  // namespace

int32_t nk_poolingspecific_shape(const NkPoolingSpecificDesc* d, const TensorDesc& in, uint64_t* count,
                                 uint64_t out[4]) {
  if (!d || !count || !out || in.ndims != 4) return kInvalidArguments;
  if (d->kernel_w == 0 || d->kernel_h == 0 || d->stride_w == 0 || d->stride_h == 0) return kInvalidArguments;
  // Keeps the span in outputSize from going negative, since a negative double must not be
  // converted to an unsigned count.
  if (in.dims[0] + 2 * d->pad_w < d->kernel_w || in.dims[1] + 2 * d->pad_h < d->kernel_h) return kInvalidArguments;
  *count = 4;
  out[0] = outputSize(in.dims[0], d->kernel_w, d->pad_w, d->stride_w);
  out[1] = outputSize(in.dims[1], d->kernel_h, d->pad_h, d->stride_h);
  out[2] = in.dims[2];
  out[3] = in.dims[3];
  return kSuccess;
}

int32_t nk_poolingspecific_check(const NkPoolingSpecificDesc* d, const TensorDesc& in, const TensorDesc& out) {
  if (!d || in.dataType != out.dataType || in.ndims != out.ndims || in.dims[2] != out.dims[2] ||
      in.dims[3] != out.dims[3])
    return kInvalidArguments;
  if (d->mode > 1) return kInvalidArguments;
  if (d->kernel_w == 0 || d->kernel_h == 0 || d->stride_w == 0 || d->stride_h == 0 || d->spe_w == 0 || d->spe_h == 0)
    return kInvalidArguments;
  if (d->pad_w >= d->kernel_w || d->pad_h >= d->kernel_h) return kInvalidArguments;
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
