// PSROIPoolingParameterBase: settings of "PSROIPooling" (psroi_pooling_param) and its output-shape rule.
#pragma once

#include "nxrwrapper/kernels/nk_psroi.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class PSROIPoolingParameterBase : public LayerParameter {
 public:
  PSROIPoolingParameterBase();
  ~PSROIPoolingParameterBase() override;

  // Refuses a group_size or output_dim that is not above 0, or a spatial_scale that is not above 0.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // Shapes top from the feature map and the region list and checks the three; throws check_error.
  // roiView receives the 2-D (row length, region count) view of the region list.
  void shapeTop(const Tensor& features, const Tensor& regions, Tensor* top, TensorDesc* roiView) const;

  NkPSROIDesc* kernelDesc = nullptr;
  int64_t output_dim = 0;
  int64_t group_size = 0;
  float spatial_scale = 0.f;
  float roi_scale = 1.f;
};

}  // namespace hpc::nxrwrapper
