#include "nxrwrapper/parameters/poolingspecific_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

PoolingSpecificParameterBase::PoolingSpecificParameterBase() {
  NXR_CHECK(nk_poolingspecific_desc_create(&kernelDesc, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

PoolingSpecificParameterBase::~PoolingSpecificParameterBase() { nk_poolingspecific_desc_release(kernelDesc); }

void PoolingSpecificParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::PoolingSpecificParameter& p = layer.pooling_specific_param();
  switch (p.pool()) {
    case caffe::PoolingSpecificParameter::AVE: mode = 1; break;
    case caffe::PoolingSpecificParameter::MAX: mode = 0; break;
    default:
      NXR_LOG_ERR("Pool mode IS NOT SUPPORTED. mode: %d\n", int(p.pool()));
      mode = 0;
      break;
  }
  spe_w = int32_t(p.spe_w());
  spe_h = int32_t(p.spe_h());
}

void PoolingSpecificParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) {
    NXR_LOG_ERR("PoolingSpecific needs one bottom and one top.\n");
    NXR_CHECK(kInvalidArguments);
  }
  NXR_CHECK(nk_poolingspecific_desc_set(kernelDesc, bottoms[0]->desc(), uint32_t(mode), uint32_t(spe_w),
                                        uint32_t(spe_h)));
  uint64_t count = 4, dims[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_poolingspecific_shape(kernelDesc, bottoms[0]->desc(), &count, dims));
  NXR_CHECK(tops[0]->setShapeTyped(tops[0]->dataType(), int(count), dims));
  NXR_CHECK(nk_poolingspecific_check(kernelDesc, bottoms[0]->desc(), tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
