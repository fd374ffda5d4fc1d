/*
 * Reads the pooled size and sampling settings and shapes the top from them. parse refuses a zero
 * size, and shapeTop, which tests nothing but setShape's status, relies on that. inferShapes
 * checks that the tensors exist before it dereferences them.
 */
#include "nxrwrapper/x86_arm/parameters/roialignpooling_x86_arm_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ROIAlignPoolingParameterX86_ARM::parse(const caffe::LayerParameter& layer) {
  const caffe::ROIAlignPoolingParameter& p = layer.roi_align_pooling_param();
  pooled_h = p.pooled_h();
  pooled_w = p.pooled_w();
  spatial_scale = p.spatial_scale();
  sample_num = p.sample_num();
  // The fields start at 0, so a pooled size that arrives as 0 stops the load here, not at shaping.
  if (pooled_h == 0 || pooled_w == 0) {
    NXR_LOG_ERR("ROIAlignPooling: pooled_h %llu and pooled_w %llu must be above 0.\n", (unsigned long long)pooled_h,
                (unsigned long long)pooled_w);
    NXR_CHECK(kInvalidArguments);
  }
}

void ROIAlignPoolingParameterX86_ARM::shapeTop(const Tensor& features, const Tensor& regions, Tensor* top) const {
  NXR_CHECK(top->setShape(pooled_w, pooled_h, features.channels(), regions.batch()));
}

void ROIAlignPoolingParameterX86_ARM::inferShapes() {
  if (bottoms.size() < 2 || tops.empty()) {
    NXR_LOG_ERR("ROIAlignPooling needs two bottoms and one top.\n");
    NXR_CHECK(kInvalidArguments);
  }
  // A different channel count is reported but does not stop shaping, which uses only the regions'
  // batch count.
  if (bottoms[1]->channels() != 5)
    NXR_LOG_ERR("The channels of roi must be 5, but actually it is %zu.\n", std::size_t(bottoms[1]->channels()));
  shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

}  // namespace hpc::nxrwrapper
