/*
 * Reads batch normalisation settings and sizes the statistics from the input's channels. Shapes
 * are set first and then checked together, so one failed condition rejects the layer with a single
 * status.
 */
#include "nxrwrapper/parameters/batchnorm_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

void BatchNormParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::BatchNormParameter& p = layer.batch_norm_param();
  // An unset flag means stored statistics are used; only an explicit false turns them off.
  kernelDesc.useGlobalStats = p.has_use_global_stats() ? p.use_global_stats() : true;
  kernelDesc.movingAverageFraction = p.moving_average_fraction();
  kernelDesc.eps = p.eps();
}

void BatchNormParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  const uint64_t channels = bottoms[0]->channels();
  // For 64 channels this makes 64 means and 64 variances, plus one factor for the whole layer.
  mean.setShape(channels);
  mean.reserve();
  variance.setShape(channels);
  variance.reserve();
  factor.setShape(1);
  factor.reserve();
  // Runs before the checks, which compare the top's shape with the bottom's.
  LayerParameter::inferShapes();
  // One floating-point type throughout, 4-D data and one statistic per channel.
  const Tensor &in = *bottoms[0], &out = *tops[0];
  const int32_t t = in.dataType();
  const bool typed = (t == kFloat16 || t == kFloat32 || t == kFloat64) && out.dataType() == t &&
                     mean.dataType() == t && variance.dataType() == t && factor.dataType() == t;
  bool ok = typed && in.desc().ndims == 4 && out.desc().ndims == 4 && mean.desc().ndims == 1 &&
            variance.desc().ndims == 1 && factor.desc().ndims == 1 && mean.count() == channels &&
            variance.count() == channels && factor.count() == 1;
  // Dimensions are compared only once both tensors are known to have four.
  for (int i = 0; ok && i < 4; ++i) ok = in.dim(i) == out.dim(i);
  if (!ok) NXR_CHECK(kInvalidArguments);
}

}  // namespace hpc::nxrwrapper
