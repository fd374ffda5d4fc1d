// ROIMaskPoolingParameterX86_ARM: settings of "ROIMaskPooling" (roi_mask_pooling_param) and its shape rule.
#pragma once

#include <cstdint>

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class ROIMaskPoolingParameterX86_ARM : public LayerParameter {
 public:
  // Refuses a pooled size below 1: it has no defined output.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // top: (regions, feature channels, pooled_h, pooled_w) with its own data type.
  void shapeTop(const Tensor& features, const Tensor& regions, Tensor* top) const;

  int32_t pooled_h = 0;
  int32_t pooled_w = 0;
  int32_t half_part = 0;
  float spatial_scale = 1.f;
  float roi_scale = 1.f;
  float mask_scale = 0.f;
};

}  // namespace hpc::nxrwrapper
