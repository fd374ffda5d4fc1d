// Pure data movement on 4-dim tensors (dims innermost first: W, H, C, N): subpixel folding and unfolding,
// tiling along one axis and the mirrored border. Status 0 success, 1 not supported, 7 invalid arguments.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

class Tensor;

struct NkSubpixelDesc {
  uint64_t factor = 1;
  int32_t direction = 1;  // 1 folds blocks into channels (down), 0 unfolds them (up)
};

struct NkTileDesc {
  uint64_t index = 2;  // tensor index of the axis, innermost first
  uint64_t tiles = 2;
};

struct NkReflectionPadDesc {
  uint32_t padW = 0, padH = 0;
};

// 7 when the factor is 0.
int32_t nk_subpixel_desc_set(NkSubpixelDesc* d, int32_t direction, uint64_t factor);
// Down (N, C f^2, H / f, W / f), up (N, C / f^2, H f, W f); 7 when a size does not fit 64 bits or the limits.
int32_t nk_subpixel_shape(const NkSubpixelDesc& d, const Tensor& in, uint64_t out[4]);
// 7 unless both are 4-dim of one type among 8-bit, 16-bit, 32-bit and 64-bit float and the sizes match exactly.
int32_t nk_subpixel_check(const NkSubpixelDesc& d, const Tensor& in, const Tensor& out);
// 1 unless 32-bit float.
int32_t nk_subpixel_run(const NkSubpixelDesc& d, const Tensor& in, const float* x, const Tensor& out, float* y);

int32_t nk_tile_shape(const NkTileDesc& d, const Tensor& in, uint64_t out[4]);
int32_t nk_tile_check(const NkTileDesc& d, const Tensor& in, const Tensor& out);
// The input repeated `tiles` times along the axis; any element type (copied as bytes).
int32_t nk_tile_run(const NkTileDesc& d, const Tensor& in, const void* x, void* y);

int32_t nk_reflectionpad_shape(const NkReflectionPadDesc& d, const Tensor& in, uint64_t out[4]);
// Also 7 when a pad is not below the extent it mirrors (the mirror would read outside the plane).
int32_t nk_reflectionpad_check(const NkReflectionPadDesc& d, const Tensor& in, const Tensor& out);
// 16-bit and 32-bit float; 1 for other types.
int32_t nk_reflectionpad_run(const NkReflectionPadDesc& d, const Tensor& in, const void* x, void* y);

}  // namespace hpc::nxrwrapper
