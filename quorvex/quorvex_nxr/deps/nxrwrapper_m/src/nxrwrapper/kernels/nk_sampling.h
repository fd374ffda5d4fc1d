// Sampling kernels on 4-dim tensors (dims innermost first: W, H, C, N): unpooling (each value spread back
// over its pooling window or put at its recorded position), bilinear sampling at a grid of normalised
// coordinates, and the shape check of the adaptive bilateral slice. Status 0 success, 1 unsupported type,
// 7 invalid arguments.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

class Tensor;

struct NkUnpoolDesc {
  int32_t method = 0;  // 0 max, 1 average, 2 tile
  int64_t kernelH = 0, kernelW = 0, padH = 0, padW = 0, strideH = 1, strideW = 1;
  int64_t unpoolH = -1, unpoolW = -1;  // -1: from the window formula
};

// (N, C, Hout, Wout): from `size` (a third bottom) when given, else the set sizes, else the window formula;
// 7 when a size is not positive or passes the limits.
int32_t nk_unpool_shape(const NkUnpoolDesc& d, const Tensor& in, const Tensor* size, uint64_t out[4]);
// mask: one position (row x Wout + column) per input element, 32-bit integer or float; positions outside
// the output plane are skipped. 1 unless in and out are 32-bit float.
int32_t nk_unpool_run(const NkUnpoolDesc& d, const Tensor& in, const float* x, const Tensor* mask,
                      const void* maskData, const Tensor& out, float* y);

// The image's dims; 7 for a missing tensor.
int32_t nk_bilinear_sample_shape(const Tensor* grid, const Tensor* image, uint64_t out[4]);
// 7 unless the image is 16, 32 or 64-bit float, the grid and top of its type, the top of its dims, the grid
// of its height, width and batch with two planes at least, and image and top 4-dim.
int32_t nk_bilinear_sample_check(const Tensor* grid, const Tensor* image, const Tensor* top);
// 1 unless the image is 32-bit float.
int32_t nk_bilinear_sample_run(const Tensor& grid, const float* g, const Tensor& image, const float* x,
                               const Tensor& top, float* y);

// 7 unless bottom 4 and the top are 4-dim with equal dims and bottom 4 is 16-bit or 32-bit float.
int32_t nk_absa_check(const Tensor* bottom0, const Tensor* bottom4, const Tensor* top);

}  // namespace hpc::nxrwrapper
