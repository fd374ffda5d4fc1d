#include "nxrwrapper/parameters/batchnorm_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

void BatchNormParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::BatchNormParameter& p = layer.batch_norm_param();
  kernelDesc.useGlobalStats = p.has_use_global_stats() ? p.use_global_stats() : true;
  kernelDesc.movingAverageFraction = p.moving_average_fraction();
  kernelDesc.eps = p.eps();
}

void BatchNormParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  const uint64_t channels = bottoms[0]->channels();
  mean.setShape(channels);
  mean.reserve();
  variance.setShape(channels);
  variance.reserve();
  factor.setShape(1);
  factor.reserve();
  LayerParameter::inferShapes();
}

}  // namespace hpc::nxrwrapper
