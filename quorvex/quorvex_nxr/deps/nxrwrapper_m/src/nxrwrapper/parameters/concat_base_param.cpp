/*
 * Joins tensors along one axis: parse turns the description's axis into a tensor index, and
 * inferShapes uses it through outputShape to size the top, so parse has to run first.
 */
#include "nxrwrapper/parameters/concat_base_param.h"

#include <vector>

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_concat.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ConcatParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ConcatParameter& p = layer.concat_param();
  int32_t a = p.has_concat_dim() ? int32_t(p.concat_dim()) : p.axis();
  // Descriptions count axes from the outermost dim, tensors from the innermost: 1 (channels)
  // becomes 2, and -1 becomes 3 and then 0 (width).
  if (a < 0) a += 4;
  axis = 3 - a;
  if (axis < 0 || axis > 3)
    NXR_LOG_ERR("Concat: Invalid concat dim %d. Layer info: %s %s\n", axis, layer.type().c_str(), layer.name().c_str());
}

void ConcatParameterBase::outputShape(const std::vector<Tensor*>& ins, uint64_t out[4]) const {
  std::vector<const TensorDesc*> descs;
  for (const Tensor* t : ins) descs.push_back(&t->desc());
  NXR_CHECK(nk_concat_shape(axis, descs.size(), descs.data(), out));
}

void ConcatParameterBase::inferShapes() {
  if (tops.empty()) NXR_CHECK(kInvalidArguments);
  // The output has another shape than every input: it cannot be one of them.
  for (const Tensor* b : bottoms)
    if (b == tops[0]) NXR_CHECK(kInvalidArguments);
  uint64_t out[4];
  outputShape(bottoms, out);
  // The top also takes over the data type of bottom 0.
  tops[0]->setShapeTyped(bottoms[0]->dataType(), 4, out);
}

}  // namespace hpc::nxrwrapper
