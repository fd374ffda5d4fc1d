#include "nxrwrapper/parameters/lrn_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

void LRNParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::LRNParameter& p = layer.lrn_param();
  kernelDesc.localSize = p.local_size();
  kernelDesc.alpha = p.alpha();
  kernelDesc.beta = p.beta();
  kernelDesc.k = p.k();
  kernelDesc.region = p.norm_region() == caffe::LRNParameter::ACROSS_CHANNELS ? 0 : 1;
  if (kernelDesc.localSize == 0) NXR_CHECK(kInvalidArguments);
}

}  // namespace hpc::nxrwrapper
