// Matching of feature maps: Correlation (2-D displacement search), Correlation1D (horizontal displacements,
// computed), Correlation2d (a template map slid over a search map by channel groups, computed) and the
// disparity cost volume. Shapes are (N, C, H, W) in description order; status 0, 1/2 not supported,
// 7 invalid arguments.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkCorrelationDesc {
  uint64_t pad = 0, kernel_size = 1, stride_1 = 1, stride_2 = 1, max_displacement = 1;
  int32_t type = 0;  // 0 multiply, 1 subtract
};

struct NkCorrelation1DDesc {
  uint64_t pad = 0, kernel_size = 1, stride_1 = 1, stride_2 = 1, max_displacement = 1;
  int32_t pad_shift = 0, single_direction = 0;
  uint8_t mvn = 0;
  int32_t type = 0;
};

struct NkBTCostVolumeDesc {
  int32_t min_disparity = 0;
  uint32_t disparity_num = 64, step_w = 1, step_h = 1, step_mode = 0;
  float sobel_weight = 1.f, image_weight = 0.25f;
  uint32_t domain = 2;
};

// Output dims are written innermost first (W, H, C, N).
// 7 unless the input is 4-D, the strides are not 0 and the padded map leaves a positive output.
int32_t nk_correlation_shape(const TensorDesc& in, const NkCorrelationDesc& d, uint64_t out[4]);
int32_t nk_correlation1d_shape(const TensorDesc& in, const NkCorrelation1DDesc& d, uint64_t out[4]);
// 7 unless: type 0 or 1; 4-D input and output of one type among 51, 101, 111 and one N; strides and
// max_displacement not 0; odd kernel; non-zero output extents; single_direction -1, 0 or 1; pad_shift within
// [-pad, pad] (else the image would leave its padded buffer).
int32_t nk_correlation1d_check(const NkCorrelation1DDesc& d, const TensorDesc& in, const TensorDesc& out);
// Bytes of the two padded copies.
uint64_t nk_correlation1d_workspace(const NkCorrelation1DDesc& d, const TensorDesc& in);
int32_t nk_correlation1d_run(const NkCorrelation1DDesc& d, const TensorDesc& in, const float* a, const float* b,
                             void* workspace, const TensorDesc& out, float* y);

// search (Ns, Cs, Hs, Ws), templ (Nt, Ct, Ht, Wt): (Ns, Ct / Cs x groups, Hs - Ht + 1, Ws - Wt + 1). 7 unless
// both are 4-D, groups, Nt and Cs are not 0, Ns is a multiple of Nt, Ct of Cs, Cs of groups and the template
// fits inside the search map.
int32_t nk_correlation2d_shape(const TensorDesc& search, const TensorDesc& templ, uint32_t groups, uint64_t out[4]);
int32_t nk_correlation2d_check(const TensorDesc& search, const TensorDesc& templ, const TensorDesc& out,
                               uint32_t groups);
int32_t nk_correlation2d_run(const TensorDesc& search, const float* s, const TensorDesc& templ, const float* t,
                             uint32_t groups, const TensorDesc& out, float* y);

// Stores the settings and the weights of the cost domain (0 sobel only, 1 image only, 2 both); 7 for another.
int32_t nk_btcostvolume_desc_set(NkBTCostVolumeDesc* d, int32_t minDisparity, uint32_t disparityNum,
                                 uint32_t stepW, uint32_t stepH, uint32_t stepMode, int32_t domain);
// (N, disparity_num, ceil(H / step_h), ceil(W / step_w)); 7 for a step of 0 or an input that is not 4-D.
int32_t nk_btcostvolume_shape(const TensorDesc& in, const NkBTCostVolumeDesc& d, uint64_t out[4]);
// 7 unless the input is 16/32/64-bit float, both are 4-D with one N, and the input has 1 or 3 channels.
int32_t nk_btcostvolume_check(const TensorDesc& in, const TensorDesc& out);

}  // namespace hpc::nxrwrapper
