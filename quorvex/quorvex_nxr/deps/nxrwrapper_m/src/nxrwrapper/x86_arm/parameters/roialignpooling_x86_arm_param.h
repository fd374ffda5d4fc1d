// ROIAlignPoolingParameterX86_ARM: settings of "ROIAlignPooling" (roi_align_pooling_param) and its shape rule.
#pragma once

#include <cstdint>

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class ROIAlignPoolingParameterX86_ARM : public LayerParameter {
 public:
  // Refuses a pooled size of 0: it has no defined output.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // top: (regions, feature channels, pooled_h, pooled_w) with its own data type.
  void shapeTop(const Tensor& features, const Tensor& regions, Tensor* top) const;

  uint64_t pooled_w = 0;
  uint64_t pooled_h = 0;
  float spatial_scale = 1.f;
  int32_t sample_num = 1;
};

}  // namespace hpc::nxrwrapper
