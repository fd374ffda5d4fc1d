#include "nxrwrapper/parameters/reduction_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ArgMaxParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ArgMaxParameter& p = layer.argmax_param();
  out_max_val = p.out_max_val();
  top_k = p.top_k();
  axisGiven = p.has_axis();
  axis = p.axis() < 0 ? p.axis() + 4 : p.axis();
}

std::array<uint64_t, 4> ArgMaxParameterBase::outputShape(const Tensor& bottom) const {
  if (axisGiven) {
    std::array<uint64_t, 4> dims = {bottom.dim(0), bottom.dim(1), bottom.dim(2), bottom.dim(3)};
    dims[3 - axis] = top_k;
    return dims;
  }
  return {1, top_k, out_max_val ? 2u : 1u, bottom.batch()};
}

void ArgMaxParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  if (top_k < 1) NXR_LOG_ERR("top_k must not be less than 1, but which is: %zu\n", size_t(top_k));
  if (!axisValid()) {
    NXR_LOG_ERR("after canonical axis must be a value from [0, 4). But actually it is %d.\n", axis);
    NXR_CHECK(kInvalidArguments);
  }
  const auto dims = outputShape(*bottoms[0]);
  if (!saneShape(dims.data(), 4)) NXR_CHECK(kInvalidArguments);
  tops[0]->setShape(dims.data());
}

void GetSumParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  const uint64_t dims[4] = {1, 1, 1, bottoms[0]->batch()};
  tops[0]->setShape(dims);
}

}  // namespace hpc::nxrwrapper
