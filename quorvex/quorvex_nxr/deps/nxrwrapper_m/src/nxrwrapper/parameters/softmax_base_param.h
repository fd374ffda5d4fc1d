// SoftmaxParameterBase: settings of "Softmax" (softmax_param) and the views its kernel runs on.
#pragma once

#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class SoftmaxParameterBase : public LayerParameter {
 public:
  // 4 is added to an axis of 0 or below; a result outside 0 to 3 (axis 0 among them) is refused with
  // check_error(7).
  void parse(const caffe::LayerParameter& layer) override;
  // This reader does not count a negative axis from the end: such an axis, like 0, names no dimension.
  void parseFields(const FieldView& layer) override;
  // Top 0 takes bottom 0's shape; check_error 7 unless the type is uint8, float32 or float64.
  void inferShapes() override;

  // The 4-dimensional view W = 1, H = inner, C = axis size, N = outer of `t`.
  TensorDesc view(const Tensor& t) const;

  int32_t axis = 2;  // internal: 3 - description axis
  int32_t algorithm = 1;
  int32_t channelMode = 1;
};

}  // namespace hpc::nxrwrapper
