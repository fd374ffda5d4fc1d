// ROIAlignParameterX86_ARM: settings of "ROIAlign" (roi_align_param) and its output shape
// (ROI count, feature channels, pooled_h, pooled_w).
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_roialign.h"
#include "nxrwrapper/parameters/roialign_base_param.h"

namespace hpc::nxrwrapper {

class Tensor;

class ROIAlignParameterX86_ARM : public ROIAlignParameterBase {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Logs a bottom count other than 2 or a top count other than 1; refuses (check failure) a layer without
  // features and ROIs or without a top, an output that is one of the bottoms, and the kernel check's cases.
  void inferShapes() override;
  // Shapes `top` for the features and ROIs, keeping its data type; throws check_error.
  void shapeTop(const Tensor& features, const Tensor& rois, Tensor* top) const;
  NkRoiAlignDesc desc() const { return {pooled_h, pooled_w, spatial_scale}; }

  uint32_t pooled_h = 0;
  uint32_t pooled_w = 0;
  float spatial_scale = 1.f;
};

}  // namespace hpc::nxrwrapper
