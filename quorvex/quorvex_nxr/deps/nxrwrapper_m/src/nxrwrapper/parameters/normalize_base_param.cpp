/*
 * Reads the coefficient and the norm kind into a kernel record and gives top 0 the rank and dims
 * of bottom 0.
 */
#include "nxrwrapper/parameters/normalize_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

uint32_t NormalizeParameterBase::kernelMode(int value) {
  if (value == caffe::NormalizeParameter::L1) return 1;
  if (value != caffe::NormalizeParameter::L2) NXR_LOG_ERR("Pool mode IS NOT SUPPORTED\n");
  return 2;
}

void NormalizeParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::NormalizeParameter& p = layer.normalize_param();
  kernelDesc.coeff = p.coeff();
  kernelDesc.mode = kernelMode(p.mode());
}

void NormalizeParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  const Tensor& b = *bottoms[0];
  // In place there is nothing to resize. A separate top may keep a data type other than the
  // bottom's, as no comparison follows.
  if (tops[0] != &b) NXR_CHECK(tops[0]->setShapeTyped(tops[0]->dataType(), int(b.desc().ndims), b.desc().dims));
}

}  // namespace hpc::nxrwrapper
