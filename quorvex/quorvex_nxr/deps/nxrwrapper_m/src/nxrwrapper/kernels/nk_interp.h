// Bilinear resize kernel with aligned corners, over a cropped input region.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

enum NkInterpMode : int32_t { kInterpNone = -1, kInterpZoom = 0, kInterpShrink = 1, kInterpExplicit = 2 };

struct NkInterpDesc {
  int32_t zoom = 1, shrink = 1, width = 0, height = 0, padBeg = 0, padEnd = 0;
  bool alignCorners = true;
  int32_t mode = kInterpNone;
};

// Output height and width (innermost first in out[0], out[1]) for the input; 7 without a valid mode or for
// a size that is not positive.
int32_t nk_interp_shape(const NkInterpDesc* d, const TensorDesc& in, uint64_t out[2]);
// 7 for padding that would read outside the input (pads must be 0 or negative) or unequal C and N;
// FLOAT32 and FLOAT64 computed, other types 1.
int32_t nk_interp_forward(const void* ctx, const NkInterpDesc* d, const TensorDesc& in, const void* x,
                          const TensorDesc& out, void* y);

}  // namespace hpc::nxrwrapper
