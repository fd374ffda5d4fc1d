/*
 * Turns lrn_param into a kernel record and sizes top 0 like bottom 0, ending with a check of the
 * pair. Parsing has to come first, because the check reads the region stored there.
 */
#include "nxrwrapper/parameters/lrn_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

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

void LRNParameterBase::check(const NkLRNDesc& d, const Tensor& bottom, const Tensor& top) {
  bool ok = (d.region == 0 || d.region == 1) && bottom.desc().ndims == 4 && top.desc().ndims == 4 &&
            bottom.dataType() == top.dataType();
  // Having ok in the loop condition keeps the dims from being compared once the rank or type test
  // has failed.
  for (int i = 0; ok && i < 4; ++i) ok = bottom.dim(i) == top.dim(i);
  if (!ok) NXR_CHECK(kInvalidArguments);
}

void LRNParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  LayerParameter::inferShapes();
  check(kernelDesc, *bottoms[0], *tops[0]);
}

}  // namespace hpc::nxrwrapper
