// PSROIAlignPooling kernel: every output bin is the average of sample_num x sample_num bilinear samples
// inside its ROI bin, taken from the input channel that belongs to the bin's position. Features
// (N, output_dim x group_size², H, W), ROIs (R, >= 5 values per item), output (R, output_dim, group_size,
// group_size); descriptions innermost first, FLOAT32 only.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkPsRoiAlignDesc {
  float spatial_scale = 0.f;
  int32_t output_dim = 0;
  int32_t group_size = 0;
  int32_t sample_num = 1;
};

// 0, or 7 for an output_dim or group_size not above 0, features that are not 4-D or have no pixels, ROI items
// under 5 values; 9 for features with fewer channels than output_dim x group_size² or an output of another
// shape; 1 for an element type other than FLOAT32.
int32_t nk_psroialign_check(const NkPsRoiAlignDesc& d, const TensorDesc& features, const TensorDesc& rois,
                            const TensorDesc& out);
// Also 8 for a ROI whose batch index lies outside the features' N. A bin without samples is 0.
int32_t nk_psroialign_forward(const void* ctx, const NkPsRoiAlignDesc& d, const TensorDesc& features,
                              const float* x, const TensorDesc& rois, const float* r, const TensorDesc& out,
                              float* y);

}  // namespace hpc::nxrwrapper
