/*
 * Reads the scale and shift of an exponential layer, and the axis and mode of a reduction. For the
 * reduction, parse stores the axis as a tensor index, which inferShapes then uses to size the top.
 */
#include "nxrwrapper/parameters/exp_reduce_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void ExpParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ExpParameter& p = layer.exp_param();
  kernelDesc.scale = p.scale();
  kernelDesc.shift = p.shift();
}

void ReduceParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::ReduceParameter& p = layer.reduce_param();
  int32_t axis = p.axis();
  if (axis < 0) axis += 4;
  if (axis < 0 || axis > 3) {
    NXR_LOG_ERR("Reduce: Invalid reduce axis %d. Layer info: %s %s\n", 3 - axis, layer.type().c_str(),
                layer.name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
  // Flips the counting direction: axis 1 (channels) becomes index 2, and -1 becomes 3 and then
  // index 0 (width).
  index = uint32_t(3 - axis);
  mode = int32_t(p.mode());
  if (mode != 0) NXR_CHECK(kInvalidArguments);
}

void ReduceParameterBase::inferShapes() {
  if (tops.empty() || bottoms.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t dims[4];
  NXR_CHECK(nk_reduce_shape(index, bottoms[0]->desc().dims, dims));
  NXR_CHECK(tops[0]->setShape(dims));
}

}  // namespace hpc::nxrwrapper
