#include "nxrwrapper/parameters/roipod_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ROIAlignPoolingPodParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  const caffe::ROIAlignPoolingPodParameter& p = layer.roi_align_pooling_pod_param();
  pooled_h = p.pooled_h();
  pooled_w = p.pooled_w();
  spatial_scale = p.spatial_scale();
  sample_num = p.sample_num();
}

void ROIAlignPoolingPodParameterX86_ARM::shapeTop(const Tensor& features, const Tensor& rois, Tensor* top,
                                                  bool atBuild) const {
  if (rois.channels() != 5) {
    if (atBuild)
      NXR_LOG_ERR("The channels of roi must be 5, but actually it is %zu.\n", std::size_t(rois.channels()));
    else
      NXR_LOG_ERR("The channels of roi must be 5, but actually it is %zu\n", std::size_t(rois.channels()));
  }
  // A row shorter than five values would be read past its end; the run divides by the pooled size.
  if (rois.channels() * rois.height() * rois.width() < 5 || pooled_h == 0 || pooled_w == 0 ||
      sample_num > kMaxRoiPodSamples || top == &features || top == &rois)
    NXR_CHECK(kInvalidArguments);
  const uint64_t out[4] = {pooled_w, pooled_h, features.channels(), rois.batch()};
  if (!saneShape(out, 4)) NXR_CHECK(kInvalidArguments);
  NXR_CHECK(top->setShape(out));
}

void ROIAlignPoolingPodParameterX86_ARM::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) NXR_CHECK(kInvalidArguments);
  shapeTop(*bottoms[0], *bottoms[1], tops[0], true);
}

void ROITransformParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  const caffe::ROITransformParameter& p = layer.roi_transform_param();
  roi_pooled_h = p.roi_pooled_h();
  roi_pooled_w = p.roi_pooled_w();
}

void ROITransformParameterX86_ARM::shapeTop(const Tensor& points, const Tensor& rects, Tensor* top) const {
  if (rects.channels() != 4)
    NXR_LOG_ERR("The size of rects 4, but actually it is %zu\n", std::size_t(rects.channels()));
  // Every image reads one rectangle of four values, and the points are whole (x, y) pairs of a flat blob.
  if (rects.channels() * rects.height() * rects.width() < 4 || rects.batch() < points.batch() ||
      points.channels() % 2 != 0 || points.height() != 1 || points.width() != 1 || roi_pooled_w < 1 ||
      roi_pooled_h < 1)
    NXR_CHECK(kInvalidArguments);
  if (top != &points) top->copyShape(points);
}

void ROITransformParameterX86_ARM::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) NXR_CHECK(kInvalidArguments);
  shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

}  // namespace hpc::nxrwrapper
