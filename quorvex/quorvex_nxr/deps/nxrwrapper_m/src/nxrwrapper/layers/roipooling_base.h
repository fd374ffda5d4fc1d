// ROIPoolingBase: the shape rule and checks of "ROIPooling" layers for the current features and regions.
#pragma once

#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ROIPoolingBase : public Layer {
 public:
  // Top 0 becomes (region count, features C, pooled_h, pooled_w); throws check_error(7) for features or a
  // top that are not 4-dimensional, a non-float type, or regions of another type than the features.
  void reshape() override;

 protected:
  TensorDesc roiDesc;  // {values per region, region count}, made at reshape
};

}  // namespace hpc::nxrwrapper
