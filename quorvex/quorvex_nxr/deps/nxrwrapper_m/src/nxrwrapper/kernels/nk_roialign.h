// ROIAlign kernel: per ROI bin, the maximum over the bin's integer pixels and bilinear samples of its
// fractional borders. Features (N, C, H, W), ROIs (R, >= 5 values per item), output (R, C, pooled_h,
// pooled_w); descriptions innermost first, FLOAT32 only.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkRoiAlignDesc {
  uint32_t pooled_h = 0;
  uint32_t pooled_w = 0;
  float spatial_scale = 1.f;
};

// Values per ROI item: the ROI tensor's C x H x W.
inline uint64_t roiAlignItemStride(const TensorDesc& rois) { return rois.dims[0] * rois.dims[1] * rois.dims[2]; }

// 0, or 7 for a pooled size of 0, features that are not 4-D or have no pixels, ROI items under 5 values;
// 9 for an output of another shape; 1 for an element type other than FLOAT32.
int32_t nk_roialign_check(const NkRoiAlignDesc& d, const TensorDesc& features, const TensorDesc& rois,
                          const TensorDesc& out);
// Also 8 for a ROI whose batch index lies outside the features' N. Pixel indices are clamped into the
// plane, so a ROI partly or wholly outside the map repeats the border; nothing outside the plane is read.
int32_t nk_roialign_forward(const void* ctx, const NkRoiAlignDesc& d, const TensorDesc& features, const float* x,
                            const TensorDesc& rois, const float* r, const TensorDesc& out, float* y);

}  // namespace hpc::nxrwrapper
