// Local convolution: a single-channel image filtered with its own k x k kernel at every pixel, the kernels
// (and an optional bias plane) being the planes of a second input. 32-bit float.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkLocalConvDesc {
  uint8_t bias = 1;
  uint64_t kernel = 0, strideH = 1, strideW = 1, pad = 0;
};

// 0, or 7 when the descriptor is missing.
int32_t nk_localconv_desc_set(NkLocalConvDesc* d, bool bias, uint64_t kernel, uint64_t strideH, uint64_t strideW,
                              uint64_t pad);
// Workspace bytes 4 (H + 2 pad) (W + 2 pad), checked for overflow; 2 unless the image is 32-bit float;
// 7 for a kernel size of 0 or a pad too small for the kernel to stay inside the padded plane (2 pad < k - 1).
int32_t nk_localconv_prepare(const NkLocalConvDesc& d, const TensorDesc& image, uint64_t* workspaceBytes);
// 2 unless both strides are 1, the image is one plane of one image and the kernels one image; 7 unless the
// kernels hold k k (+1 with bias) planes of the image's size.
int32_t nk_localconv_check(const NkLocalConvDesc& d, const TensorDesc& image, const TensorDesc& kernels);
// out[y][x] = bias[y][x] (or 0) + sum over i, j of w[i k + j][y][x] padded[y + i][x + j].
int32_t nk_localconv_run(const NkLocalConvDesc& d, const TensorDesc& image, const float* x,
                         const TensorDesc& kernels, const float* w, void* workspace, float* y);

}  // namespace hpc::nxrwrapper
