// Parameter objects of "ROIAlignPoolingPod" (roi_align_pooling_pod_param: averaged bilinear samples per bin)
// and "ROITransform" (roi_transform_param: the pooled grid that predicted points are measured in).
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_roipod.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class ROIAlignPoolingPodParameterBase : public LayerParameter {};

class ROIAlignPoolingPodParameterX86_ARM : public ROIAlignPoolingPodParameterBase {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // Top = (regions' N, features' C, pooled_h, pooled_w). A region blob of other than 5 channels is logged
  // (`atBuild` picks the line); check_error 7 for fewer than 5, a pooled size of 0, a sub-grid above
  // kMaxRoiPodSamples, or a top that is one of the bottoms.
  void shapeTop(const Tensor& features, const Tensor& rois, Tensor* top, bool atBuild) const;
  NkRoiPodDesc desc() const { return {pooled_w, pooled_h, spatial_scale, sample_num}; }

  uint64_t pooled_w = 0, pooled_h = 0;
  float spatial_scale = 1.f;
  int32_t sample_num = 1;
};

class ROITransformParameterBase : public LayerParameter {};

class ROITransformParameterX86_ARM : public ROITransformParameterBase {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // Top takes the points' shape. A rectangle blob of other than 4 channels is logged; check_error 7 for
  // fewer than 4 or fewer rectangles than images, points that are not (N, 2K, 1, 1), or a grid size below 1.
  void shapeTop(const Tensor& points, const Tensor& rects, Tensor* top) const;

  int64_t roi_pooled_w = 0, roi_pooled_h = 0;
};

}  // namespace hpc::nxrwrapper
