// Data-movement kernels: slice, permute, crop, channel shuffle, nearest upsampling, exchange and mirror.
// Descriptions are 4-dimensional, innermost first (W, H, C, N). Status 3 for missing data, 7 for arguments
// that do not fit the shapes, 9 for outputs of another shape, 1 for element types not moved.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Copies consecutive pieces of `in` along internal axis `axis` into the n outputs (any element type).
int32_t nk_slice_forward(const void* ctx, int32_t axis, const TensorDesc& in, const void* x, uint64_t n,
                         const TensorDesc* const* outs, void* const* ys);
// Output internal dimension i takes input internal dimension order[i]; FLOAT32 and FLOAT64.
int32_t nk_permute_forward(const void* ctx, const int32_t order[4], const TensorDesc& in, const void* x,
                           const TensorDesc& out, void* y);
// Centred window of the output's height and width; FLOAT32 and FLOAT64.
int32_t nk_crop_forward(const void* ctx, const TensorDesc& in, const void* x, const TensorDesc& out, void* y);
// Bottom channel c goes to top channel (c mod C/group) x group + c / (C/group); 16- and 32-bit elements.
int32_t nk_channel_shuffle_forward(const void* ctx, uint64_t group, const TensorDesc& in, const void* x,
                                   const TensorDesc& out, void* y);
// Every input pixel fills a resize x resize block; FLOAT32.
int32_t nk_nn_upsample_forward(const void* ctx, uint64_t resize, const TensorDesc& in, const void* x,
                               const TensorDesc& out, void* y);
// top(w, n, c, h) = bottom(n, c, h, w); FLOAT32 and FLOAT64.
int32_t nk_exchange_forward(const void* ctx, const TensorDesc& in, const void* x, const TensorDesc& out, void* y);
// Reverses every row; 32-bit elements.
int32_t nk_mirror_forward(const void* ctx, const TensorDesc& in, const void* x, const TensorDesc& out, void* y);

}  // namespace hpc::nxrwrapper
