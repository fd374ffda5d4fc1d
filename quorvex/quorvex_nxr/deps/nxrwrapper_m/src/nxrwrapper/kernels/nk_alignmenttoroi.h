// AlignmentToRoi kernel: three square ROIs {n, x1, y1, x2, y2} per item (mouth, first eye, second eye)
// from 106 landmark points (x0, y0, x1, y1, ...). Input (N, >= 212 values per item), outputs three times
// (N, 5, 1, 1); descriptions innermost first, FLOAT32 only.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

constexpr uint64_t kAlignmentLandmarkValues = 212;

struct NkAlignmentToRoiDesc {
  float mouth_scale = 1.f;
  float eye_scale = 1.f;
  int32_t max_width = 256;
  int32_t max_height = 256;
};

// 0, or 7 for an input that is not 4-D or whose items hold fewer than 212 values; 9 for an output of
// another shape than (N, 5, 1, 1); 1 for an element type other than FLOAT32.
int32_t nk_alignmenttoroi_check(const TensorDesc& landmarks, const TensorDesc* const outs[3]);
// Coordinates are clamped to [0, max_width] and [0, max_height] and truncated toward zero; non-finite
// landmarks give non-finite coordinates, never an out-of-range conversion.
int32_t nk_alignmenttoroi_forward(const void* ctx, const NkAlignmentToRoiDesc& d, const TensorDesc& landmarks,
                                  const float* x, const TensorDesc* const outs[3], float* const ys[3]);

}  // namespace hpc::nxrwrapper
