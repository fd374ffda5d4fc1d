/*
 * Filters a single-plane float image with a separate kernel for each pixel, the weights coming
 * from a second tensor. The descriptor is filled first, and prepare then validates kernel and pad
 * and gives the workspace size. The run repeats only the stride and shape check, so it relies on
 * prepare having accepted the same descriptor and image. It copies the image into the
 * zero-bordered workspace, then accumulates into the output.
 */
#include "nxrwrapper/kernels/nk_localconv.h"

#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"

namespace hpc::nxrwrapper {

int32_t nk_localconv_desc_set(NkLocalConvDesc* d, bool bias, uint64_t kernel, uint64_t strideH, uint64_t strideW,
                              uint64_t pad) {
  if (!d) return kInvalidArguments;
  d->bias = bias ? 1 : 0;
  d->kernel = kernel;
  d->strideH = strideH;
  d->strideW = strideW;
  d->pad = pad;
  return kSuccess;
}

int32_t nk_localconv_prepare(const NkLocalConvDesc& d, const TensorDesc& image, uint64_t* workspaceBytes) {
  if (image.dataType != kFloat32) return kNotImplemented;
  // The upper bounds come before 2 * pad is formed, so it cannot wrap. Pad 1 admits kernel 3 (2 +
  // 1 = 3) but not kernel 5.
  if (d.kernel == 0 || d.kernel > uint64_t(kMaxDimension) || d.pad > uint64_t(kMaxDimension) ||
      2 * d.pad + 1 < d.kernel)
    return kInvalidArguments;
  const uint64_t dims[2] = {image.dims[0] + 2 * d.pad, image.dims[1] + 2 * d.pad};
  if (!saneShape(dims, 2)) return kInvalidArguments;
  *workspaceBytes = 4 * dims[0] * dims[1];
  return kSuccess;
}

int32_t nk_localconv_check(const NkLocalConvDesc& d, const TensorDesc& image, const TensorDesc& kernels) {
  if (d.strideH != 1 || d.strideW != 1 || image.dims[2] != 1 || image.dims[3] != 1 || kernels.dims[3] != 1)
    return kNotImplemented;
  // Kernel 3 with bias needs 3 * 3 * 1 + 1 = 10 planes.
  const uint64_t planes = d.kernel * d.kernel * image.dims[2] + (d.bias ? 1 : 0);
  if (kernels.dims[2] != planes || kernels.dims[1] != image.dims[1] || kernels.dims[0] != image.dims[0] ||
      kernels.dataType != kFloat32)
    return kInvalidArguments;
  return kSuccess;
}

int32_t nk_localconv_run(const NkLocalConvDesc& d, const TensorDesc& image, const float* x,
                         const TensorDesc& kernels, const float* w, void* workspace, float* y) {
  if (const int32_t s = nk_localconv_check(d, image, kernels)) return s;
  const uint64_t W = image.dims[0], H = image.dims[1], k = d.kernel, p = d.pad;
  const uint64_t pw = W + 2 * p, plane = W * H;
  auto* padded = static_cast<float*>(workspace);
  // Clearing the whole workspace supplies the zero border; the rows copied next fill only the
  // interior.
  std::memset(padded, 0, sizeof(float) * pw * (H + 2 * p));
  for (uint64_t r = 0; r < H; ++r) std::memcpy(padded + (r + p) * pw + p, x + r * W, sizeof(float) * W);
  // The bias plane follows the k * k weight planes. Either branch must set y, because the taps
  // below only add to it.
  if (d.bias)
    std::memcpy(y, w + k * k * plane, sizeof(float) * plane);
  else
    std::memset(y, 0, sizeof(float) * plane);
  // Tap by tap over whole rows, so the inner loop is a contiguous multiply-add the compiler vectorises.
  for (uint64_t i = 0; i < k; ++i)
    for (uint64_t j = 0; j < k; ++j) {
      const float* wp = w + (i * k + j) * plane;
      for (uint64_t r = 0; r < H; ++r) {
        // The highest row read is H - 1 + k - 1, which stays inside the H + 2p padded rows because
        // k is at most 2p + 1; columns follow the same rule.
        const float* src = padded + (r + i) * pw + j;
        const float* wr = wp + r * W;
        float* out = y + r * W;
        for (uint64_t c = 0; c < W; ++c) out[c] += wr[c] * src[c];
      }
    }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
