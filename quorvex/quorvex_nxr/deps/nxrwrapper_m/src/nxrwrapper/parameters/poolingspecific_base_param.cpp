/*
 * Pools to a requested output size, with the window derived from the input at shaping time. The
 * object holds one kernel record from construction to destruction. Parsing only stores the mode
 * and the output size; shapePoolingSpecific later writes them into the record together with the
 * input's description.
 */
#include "nxrwrapper/parameters/poolingspecific_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// The record starts with initial values only; shapePoolingSpecific sets it anew before each use.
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

void PoolingSpecificParameterBase::parseFields(const FieldView& layer) {
  LayerParameter::parseFields(layer);
  std::string pool;
  // This test runs after the base class has read the fields, so the mode 0 set for an unknown text
  // is the one that stays.
  if (fieldText(layer, "pooling_specific_param", "pool", &pool) && pool != "MAX" && pool != "AVE") {
    NXR_LOG_ERR("Pool mode IS NOT SUPPORTED. mode: %d\n", 0);
    mode = 0;
  }
}

void shapePoolingSpecific(NkPoolingSpecificDesc* record, int32_t mode, int32_t speW, int32_t speH, const Tensor& in,
                          Tensor* out) {
  // The order matters: the record must describe this input before the dims are computed from it,
  // and the output must have those dims before the final check compares them.
  NXR_CHECK(nk_poolingspecific_desc_set(record, in.desc(), uint32_t(mode), uint32_t(speW), uint32_t(speH)));
  uint64_t count = 4, dims[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_poolingspecific_shape(record, in.desc(), &count, dims));
  NXR_CHECK(out->setShapeTyped(out->dataType(), int(count), dims));
  NXR_CHECK(nk_poolingspecific_check(record, in.desc(), out->desc()));
}

void PoolingSpecificParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) {
    NXR_LOG_ERR("PoolingSpecific needs one bottom and one top.\n");
    NXR_CHECK(kInvalidArguments);
  }
  shapePoolingSpecific(kernelDesc, mode, spe_w, spe_h, *bottoms[0], tops[0]);
}

}  // namespace hpc::nxrwrapper
