/*
 * Reads the ROI alignment settings and shapes the output as one pooled map per ROI with the
 * features' channel count. parse must run before inferShapes, since the pooled sizes start at 0
 * and shapeTop refuses 0.
 */
#include "nxrwrapper/x86_arm/parameters/roialign_x86_arm_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ROIAlignParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  const caffe::ROIAlignParameter& p = layer.roi_align_param();
  pooled_h = p.pooled_h();
  pooled_w = p.pooled_w();
  spatial_scale = p.spatial_scale();
}

void ROIAlignParameterX86_ARM::shapeTop(const Tensor& features, const Tensor& rois, Tensor* top) const {
  if (top == &features || top == &rois) NXR_CHECK(kInvalidArguments);  // the output has another size
  if (pooled_h == 0 || pooled_w == 0) NXR_CHECK(kInvalidArguments);
  // Width comes first: pooled_w 14, pooled_h 7, 256 channels and 100 ROIs give {14, 7, 256, 100}.
  const uint64_t out[4] = {pooled_w, pooled_h, features.channels(), rois.batch()};
  if (!saneShape(out, 4)) NXR_CHECK(kInvalidArguments);
  NXR_CHECK(top->setShape(out));
  // Comes after setShape because it is given the top's new descriptor.
  NXR_CHECK(nk_roialign_check(desc(), features.desc(), rois.desc(), top->desc()));
}

void ROIAlignParameterX86_ARM::inferShapes() {
  // A wrong count is only logged: with three bottoms, shaping goes on with the first two.
  if (bottoms.size() != 2) NXR_LOG_ERR("ROIAlign: The number of bottoms must be 2\n");
  if (tops.size() != 1) NXR_LOG_ERR("ROIAlign: The number of tops must be 1\n");
  // Without a ROI list there is no ROI count to shape from.
  if (bottoms.size() < 2 || tops.empty()) NXR_CHECK(kInvalidArguments);
  shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

}  // namespace hpc::nxrwrapper
