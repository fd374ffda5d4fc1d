/*
 * Flattens all dims of the bottom except the batch into one input vector and shapes weights, bias
 * and output for a fully connected layer. parse supplies the output count and axis that
 * outputShape uses.
 */
#include "nxrwrapper/parameters/innerproduct_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"

namespace hpc::nxrwrapper {

void FCParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::InnerProductParameter& p = layer.inner_product_param();
  num_output = static_cast<int32_t>(p.num_output());
  axis = p.axis();
  bias_term = p.bias_term();
  if (num_output < 0 || num_output > kMaxDimension) NXR_CHECK(kInvalidArguments);
}

bool FCParameterBase::outputShape(const Tensor& bottom, uint64_t out[4]) {
  // The input length per batch item: 256 channels of 6x6 give 9216, so 4096 outputs need weights
  // of 9216 by 4096.
  const uint64_t k = bottom.channels() * bottom.height() * bottom.width();
  const uint64_t dims[2] = {k, uint64_t(num_output)};
  if (!saneShape(dims, 2)) NXR_CHECK(kInvalidArguments);
  weight.setShape(k, uint64_t(num_output));
  weight.reserve();
  bias.setShape(uint64_t(num_output), 1);
  bias.reserve();
  out[0] = out[1] = out[2] = 1;
  out[3] = bottom.batch();
  // The axis counts from the outermost dim, out from the innermost, so axis 1 fills out[2], the
  // channels; the other two stay 1.
  switch (axis) {
    case 1: out[2] = uint64_t(num_output); break;
    case 2: out[1] = uint64_t(num_output); break;
    case 3: out[0] = uint64_t(num_output); break;
    default:
      NXR_LOG_ERR("Invalid axis number: %d\n", axis);
      return false;
  }
  return true;
}

void FCParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t out[4];
  // After an invalid axis the top keeps its earlier shape.
  if (outputShape(*bottoms[0], out)) tops[0]->setShape(out);
}

}  // namespace hpc::nxrwrapper
