// Settings of "Reshape" (reshape_param) with its shape rule, and of "Dropout" (dropout_param).
// Both layers' tops share their bottom's memory.
#pragma once

#include <vector>

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class ReshapeParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // Output dims (innermost first) for `bottom`; 0 or a status: 7 for a rule that cannot be applied, 9 when
  // the result would hold another number of elements than the input or have more than four dimensions.
  int32_t outputShape(const Tensor& bottom, uint64_t out[4]) const;

  std::vector<int64_t> shape;
  int32_t axis = 0;
  int32_t num_axes = -1;
};

class DropoutParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;

  float dropout_ratio = 0.5f;
};

}  // namespace hpc::nxrwrapper
