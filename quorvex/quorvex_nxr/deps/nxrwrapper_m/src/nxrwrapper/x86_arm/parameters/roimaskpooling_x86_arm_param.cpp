/*
 * Reads the settings of mask-aware ROI pooling and gives the top one pooled map per region. parse
 * validates the pooled size once, and inferShapes checks the tensor counts before passing the
 * first two bottoms on to shapeTop.
 */
#include "nxrwrapper/x86_arm/parameters/roimaskpooling_x86_arm_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ROIMaskPoolingParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  const caffe::ROIMaskPoolingParameter& p = layer.roi_mask_pooling_param();
  pooled_h = p.pooled_h();
  pooled_w = p.pooled_w();
  half_part = p.half_part();
  spatial_scale = p.spatial_scale();
  roi_scale = p.roi_scale();
  mask_scale = p.mask_scale();
  // The sizes are signed, and shapeTop casts them to uint64_t: without this test -1 would become
  // 2^64 - 1 there.
  if (pooled_h < 1 || pooled_w < 1) {
    NXR_LOG_ERR("ROIMaskPooling: pooled_h %d and pooled_w %d must be above 0.\n", pooled_h, pooled_w);
    NXR_CHECK(kInvalidArguments);
  }
}

void ROIMaskPoolingParameterX86_ARM::shapeTop(const Tensor& features, const Tensor& regions, Tensor* top) const {
  NXR_CHECK(top->setShape(uint64_t(pooled_w), uint64_t(pooled_h), features.channels(), regions.batch()));
}

void ROIMaskPoolingParameterX86_ARM::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) {
    NXR_LOG_ERR("ROIMaskPooling needs two bottoms and one top.\n");
    NXR_CHECK(kInvalidArguments);
  }
  shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

}  // namespace hpc::nxrwrapper
