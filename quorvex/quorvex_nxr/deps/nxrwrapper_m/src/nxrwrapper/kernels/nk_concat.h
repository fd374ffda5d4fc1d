// Concat kernels: output-shape rule and the copy of every input into its slice along one axis.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// axis is internal (0 = W ... 3 = N). 7: no inputs, bad axis, not 4-dimensional or an unknown type;
// 9: another dimension differs from input 0's.
int32_t nk_concat_shape(int32_t axis, uint64_t n, const TensorDesc* const* ins, uint64_t out[4]);
// Any element type of the shape rule; the output must have the shape the rule gives.
int32_t nk_concat_forward(const void* ctx, int32_t axis, uint64_t n, const TensorDesc* const* ins,
                          const void* const* xs, const TensorDesc& out, void* y);

}  // namespace hpc::nxrwrapper
