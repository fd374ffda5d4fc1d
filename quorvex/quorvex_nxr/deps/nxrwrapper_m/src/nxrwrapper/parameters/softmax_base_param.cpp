/*
 * Maps the softmax axis to the tensor's innermost-first numbering and reduces any input to a 4-D
 * view with that axis in the channel place. Both readers end in parse, which sets the axis that
 * view and inferShapes rely on.
 */
#include "nxrwrapper/parameters/softmax_base_param.h"

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/fieldview.h"

namespace hpc::nxrwrapper {

namespace {

[[noreturn]] void refuseAxis(const caffe::LayerParameter& layer) {
  NXR_LOG_ERR("Softmax: Invalid axis %d. Layer info: %s %s\n", layer.softmax_param().axis(), layer.type().c_str(),
              layer.name().c_str());
  NXR_CHECK(kInvalidArguments);
  // The explicit throw keeps the noreturn promise without depending on how the macro expands.
  throw check_error(kInvalidArguments);
}

}  // namespace

void SoftmaxParameterBase::parse(const caffe::LayerParameter& layer) {
  int32_t a = layer.softmax_param().axis();
  // 0 and below count from the end, so axis 0 names no dimension and -4 is the batch axis.
  if (a <= 0) a += 4;
  if (a < 0 || a > 3) refuseAxis(layer);
  // Axis 1 (channels) becomes 2; axis -1 is first raised to 3 and becomes 0, the width.
  axis = 3 - a;
}

void SoftmaxParameterBase::parseFields(const FieldView& layer) {
  caffe::LayerParameter m;
  readLayerFields(layer, &m);
  // This has to be tested before parse, which would accept -1 to -4.
  if (m.softmax_param().axis() <= 0) refuseAxis(m);
  parse(m);
}

void SoftmaxParameterBase::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  LayerParameter::inferShapes();
  const int32_t t = bottoms[0]->dataType();
  const TensorDesc in = view(*bottoms[0]), out = view(*tops[0]);
  // Comparing the views also catches a top whose data type differs from the bottom's.
  bool same = in.dataType == out.dataType;
  for (int d = 0; d < 4; ++d) same = same && in.dims[d] == out.dims[d];
  if (!same || (t != kUInt8 && t != kFloat32 && t != kFloat64)) NXR_CHECK(kInvalidArguments);
}

// For W, H, C, N = 5, 4, 3, 2 and axis 2, the view has H = 20, C = 3 and N = 2.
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
