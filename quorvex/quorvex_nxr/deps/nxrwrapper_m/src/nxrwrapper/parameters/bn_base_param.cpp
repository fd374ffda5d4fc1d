/*
 * Reads the epsilon, moving-average setting and decay of a BN layer, then sizes its three weight
 * tensors from the channel count of bottom 0 before the base class shapes the top.
 */
#include "nxrwrapper/parameters/bn_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/netmodelimpl.h"

namespace hpc::nxrwrapper {

void BNParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::BNParameter& p = layer.bn_param();
  kernelDesc.varEps = p.var_eps();
  // Half precision cannot hold the default epsilon.
  if (model && model->options.dataType == kFloat16 && kernelDesc.varEps < 0.001f) kernelDesc.varEps = 0.001f;
  kernelDesc.movingAverage = p.moving_average();
  decay = p.decay();
}

void BNParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  const uint64_t channels = bottoms[0]->channels();
  scale.setShape(1, 1, channels, 1);
  scale.reserve();
  shift.setShape(1, 1, channels, 1);
  shift.reserve();
  // Means and variances share this tensor: 64 channels give 128 values here, against 64 in scale
  // and in shift.
  statistics.setShape(1, 1, 2 * channels, 1);
  statistics.reserve();
  LayerParameter::inferShapes();
}

}  // namespace hpc::nxrwrapper
