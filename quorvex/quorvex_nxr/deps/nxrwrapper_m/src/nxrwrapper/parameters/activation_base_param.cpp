/*
 * Reads the settings of the activation layers from their messages, and for PReLU also sizes the
 * slope weights and checks the tensors. parse() must run before inferShapes(), which uses
 * channel_shared.
 */
#include "nxrwrapper/parameters/activation_base_param.h"

#include <cmath>

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

void ReLUParameterBase::parse(const caffe::LayerParameter& layer) {
  negative_slope = layer.relu_param().negative_slope();
  // The magnitude is tested, so -0.1 counts as a slope just as 0.1 does.
  hasSlope = std::fabs(negative_slope) >= 1e-30f;
}

void PReLUParameterBase::parse(const caffe::LayerParameter& layer) {
  channel_shared = layer.prelu_param().channel_shared();
}

void PReLUParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  const Tensor& b = *bottoms[0];
  // For 64 channels this gives 64 slopes, or a single one when shared.
  slope.setShape(1, 1, channel_shared ? 1 : b.channels(), 1);
  slope.reserve();
  // An in-place top is the bottom itself and already has the shape.
  if (tops[0] != bottoms[0]) tops[0]->copyShape(b);
  const Tensor& t = *tops[0];
  if (b.desc().ndims != 4 || t.desc().ndims != 4) NXR_CHECK(kMismatchedDimensions);
  for (int d = 0; d < 4; ++d)
    if (b.dim(d) != t.dim(d)) NXR_CHECK(kMismatchedDimensions);
  const int32_t type = b.dataType();
  if (type != kUInt8 && type != kFloat16 && type != kFloat32 && type != kFloat64) NXR_CHECK(kInvalidArguments);
  if (slope.dataType() != type || t.dataType() != type) NXR_CHECK(kInvalidArguments);
}

void PowerParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::PowerParameter& p = layer.power_param();
  kernelDesc.power = p.power();
  kernelDesc.scale = p.scale();
  kernelDesc.shift = p.shift();
}

}  // namespace hpc::nxrwrapper
