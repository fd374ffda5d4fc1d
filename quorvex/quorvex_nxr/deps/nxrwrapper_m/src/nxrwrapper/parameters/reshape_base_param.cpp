#include "nxrwrapper/parameters/reshape_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ReshapeParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ReshapeParameter& p = layer.reshape_param();
  shape.assign(p.shape().dim().begin(), p.shape().dim().end());
  axis = p.axis() < 0 ? p.axis() + 4 : p.axis();
  num_axes = p.num_axes();
}

int32_t ReshapeParameterBase::outputShape(const Tensor& bottom, uint64_t out[4]) const {
  const int64_t in[4] = {int64_t(bottom.batch()), int64_t(bottom.channels()), int64_t(bottom.height()),
                         int64_t(bottom.width())};
  const int32_t replaced = num_axes == -1 ? 4 - axis : num_axes;
  if (axis < 0 || axis > 4 || replaced < 0 || axis + replaced > 4) return kInvalidArguments;
  std::vector<int64_t> result(in, in + axis);
  int inferred = -1;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    int64_t v = shape[i];
    if (v == 0) {
      if (axis + i >= 4) return kInvalidArguments;
      v = in[axis + i];
    } else if (v == -1) {
      if (inferred >= 0) return kInvalidArguments;
      inferred = int(result.size());
    } else if (v < -1 || v > kMaxDimension) {
      // Bounded first so that the products below cannot wrap around.
      return kInvalidArguments;
    }
    result.push_back(v);
  }
  for (int d = axis + replaced; d < 4; ++d) result.push_back(in[d]);
  if (result.size() > 4) return kMismatchedDimensions;
  const uint64_t count = bottom.batch() * bottom.channels() * bottom.height() * bottom.width();
  if (inferred >= 0) {
    uint64_t others = 1;
    for (std::size_t i = 0; i < result.size(); ++i)
      if (int(i) != inferred) others *= uint64_t(result[i]);
    if (others == 0 || count % others != 0) return kMismatchedDimensions;
    result[inferred] = int64_t(count / others);
  }
  while (result.size() < 4) result.push_back(1);
  uint64_t product = 1;
  for (int64_t v : result) product *= uint64_t(v);
  if (product != count) return kMismatchedDimensions;
  out[0] = uint64_t(result[3]);
  out[1] = uint64_t(result[2]);
  out[2] = uint64_t(result[1]);
  out[3] = uint64_t(result[0]);
  return kSuccess;
}

void ReshapeParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t out[4];
  NXR_CHECK(outputShape(*bottoms[0], out));
  tops[0]->setShape(out);
}

void DropoutParameterBase::parse(const caffe::LayerParameter& layer) {
  dropout_ratio = layer.dropout_param().dropout_ratio();
}

}  // namespace hpc::nxrwrapper
