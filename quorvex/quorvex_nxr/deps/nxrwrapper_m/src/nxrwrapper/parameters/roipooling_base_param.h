// ROIPoolingParameterBase: settings of "ROIPooling" (roi_pooling_param) and its output-shape rule.
#pragma once

#include "nxrwrapper/kernels/nk_roipooling.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class ROIPoolingParameterBase : public LayerParameter {
 public:
  // A pooled size of 0 or a scale not above 0 is refused with check_error(7).
  void parse(const caffe::LayerParameter& layer) override;
  // Bottom 0 the features, bottom 1 the regions (N rows of C values): top 0 is (N, features C, pooled_h,
  // pooled_w). Fewer than five values per region is only logged.
  void inferShapes() override;

  NkROIPoolingDesc kernelDesc;
};

// The region tensor seen as {values per region, region count}.
TensorDesc roiView(const Tensor& rois);

}  // namespace hpc::nxrwrapper
