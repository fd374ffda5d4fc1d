// Flow-warp kernels on 4-dim float tensors (dims innermost first: W, H, C, N). A flow blob has two planes per
// image: the horizontal displacement u and the vertical displacement v, in pixels. Status 0 success, 2 for an
// element type other than 32-bit float.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

struct TensorDesc;

// Each output pixel pulls the image at (x + u, y + v) bilinearly; 0 where that lies outside.
int32_t nk_backward_warp(const TensorDesc& d, const float* image, const float* flow, float* out);
// Both images pushed along their flows onto the grid of `d`, a side whose accumulated weight passes the
// occlusion threshold while the other's does not dropped, and the sum normalised by the weights.
// workspace: two planes of d's element count (image B's value and weight).
int32_t nk_forward_warp(const TensorDesc& d, const float* a, const float* flowA, const float* b, const float* flowB,
                        float* out, float* weight, float* workspace);

}  // namespace hpc::nxrwrapper
