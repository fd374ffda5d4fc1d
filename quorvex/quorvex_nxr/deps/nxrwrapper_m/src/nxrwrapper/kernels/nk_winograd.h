// Winograd F(2x2, 3x3): 3x3 stride-1 convolution as 16 matrix products on transformed 4x4 tiles.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Taken for 3x3, stride 1, no dilation, one group, at least 8 input and output channels (below that the
// transforms cost more than they save). Never depends on the input's height and width, so a reshaped layer
// keeps its packed weights.
bool nk_winograd2x2_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight,
                            const TensorDesc& out);
uint64_t nk_winograd2x2_packed_bytes(const TensorDesc& weight);
uint64_t nk_winograd2x2_workspace(const TensorDesc& in, const TensorDesc& out);
// packed: 16 matrices (out channels x in channels) of the transformed kernels, G g G^T.
void nk_winograd2x2_pack(const TensorDesc& weight, const float* w, float* packed);
// b may be null. With threads above 1 the transforms and products are shared out among that many threads.
void nk_winograd2x2_forward(const TensorDesc& in, const float* x, const float* packed, const float* b,
                            const NkConvDesc* d, void* workspace, const TensorDesc& out, float* y,
                            int32_t threads = 1);

}  // namespace hpc::nxrwrapper
