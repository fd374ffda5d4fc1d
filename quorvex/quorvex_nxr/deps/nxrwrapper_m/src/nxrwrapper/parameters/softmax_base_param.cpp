#include "nxrwrapper/parameters/softmax_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

void SoftmaxParameterBase::parse(const caffe::LayerParameter& layer) {
  int32_t a = layer.softmax_param().axis();
  // 0 and below count from the end, so axis 0 names no dimension and -4 is the batch axis.
  if (a <= 0) a += 4;
  if (a < 0 || a > 3) {
    NXR_LOG_ERR("Softmax: Invalid axis %d. Layer info: %s %s\n", layer.softmax_param().axis(), layer.type().c_str(),
                layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
  axis = 3 - a;
}

TensorDesc SoftmaxParameterBase::view(const Tensor& t) const {
  uint64_t inner = 1, outer = 1;
  for (int d = 0; d < axis; ++d) inner *= t.dim(d);
  for (int d = axis + 1; d < 4; ++d) outer *= t.dim(d);
  const uint64_t dims[4] = {1, inner, t.dim(axis), outer};
  TensorDesc v;
  setDescShape(&v, 4, dims, t.dataType());
  return v;
}

}  // namespace hpc::nxrwrapper
