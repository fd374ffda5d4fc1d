/*
 * Stores the decay of a moving-average layer, gives top 0 the dims of bottom 0 and refuses pairs
 * that the check does not accept.
 */
#include "nxrwrapper/parameters/movingavg_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void MovingAvgParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::MovingAvgParameter& p = layer.moving_avg_param();
  kernelDesc.decay = p.has_decay() ? p.decay() : 1.f;
}

int32_t MovingAvgParameterBase::check(const Tensor& bottom, const Tensor& top) {
  if (bottom.desc().ndims != 4 || top.desc().ndims != 4) return kInvalidArguments;
  for (int i = 0; i < 4; ++i)
    if (bottom.dim(i) != top.dim(i)) return kInvalidArguments;
  const int32_t t = bottom.dataType();
  // The top keeps its own type during shaping, so a top typed differently from the bottom is
  // caught here.
  if (t != top.dataType() || (t != kFloat16 && t != kFloat32 && t != kFloat64)) return kInvalidArguments;
  return kSuccess;
}

void MovingAvgParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  const Tensor& b = *bottoms[0];
  // An in-place top already has the shape, so only a separate one is resized.
  if (tops[0] != &b) NXR_CHECK(tops[0]->setShapeTyped(tops[0]->dataType(), int(b.desc().ndims), b.desc().dims));
  NXR_CHECK(check(b, *tops[0]));
}

}  // namespace hpc::nxrwrapper
