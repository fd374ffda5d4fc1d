// PSROIAlignPoolingParameterX86_ARM: settings of "PSROIAlignPooling" (psroi_align_pooling_param) and its
// output shape (ROI count, output_dim, group_size, group_size).
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_psroialign.h"
#include "nxrwrapper/parameters/psroialignpooling_base_param.h"

namespace hpc::nxrwrapper {

class Tensor;

class PSROIAlignPoolingParameterX86_ARM : public PSROIAlignPoolingParameterBase {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Refuses (check failure) a layer without features and ROIs or without a top, and the shape's cases.
  void inferShapes() override;
  // Shapes `top` for the features and ROIs, keeping its data type. Logs features whose channels differ from
  // output_dim x group_size² (fewer than that is refused, as the run would read past them); throws
  // check_error.
  void shapeTop(const Tensor& features, const Tensor& rois, Tensor* top) const;
  NkPsRoiAlignDesc desc() const { return {spatial_scale, output_dim, group_size, sample_num}; }

  float spatial_scale = 0.f;
  int32_t output_dim = 0;
  int32_t group_size = 0;
  int32_t sample_num = 1;
};

}  // namespace hpc::nxrwrapper
