// Settings of "ReLU6" (relu6_param) and the shape rule of "Axpy". "HSwish" and "Abs" read no settings and
// keep bottom 0's shape, the plain LayerParameter rule.
#pragma once

#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ReLU6ParameterBase : public LayerParameter {
 public:
  // The slope tensor gets the model's weight type and a memory of its own; it takes no values from the file.
  void initWeights() override;
  // A slope above 1e-30 in magnitude makes the slope tensor (1, 1, 1, 1) holding it, quantised by scale
  // (slope, zero point 0); a smaller one leaves the tensor empty.
  void parse(const caffe::LayerParameter& layer) override;

  float slope = 0.f;
  Tensor slopeTensor{"slope"};
};

// Bottoms: per-channel factors a (N, C, 1, 1), x and y (N, C, H, W); top 0 takes bottom 1's shape.
class AxpyParameterBase : public LayerParameter {
 public:
  void inferShapes() override;
};

}  // namespace hpc::nxrwrapper
