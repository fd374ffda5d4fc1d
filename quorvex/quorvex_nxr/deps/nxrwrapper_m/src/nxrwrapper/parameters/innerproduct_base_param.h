// FCParameterBase: settings of "InnerProduct" (inner_product_param), its weight and bias tensors.
#pragma once

#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class FCParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // Shapes weight and bias for `bottom`; gives the output dims or false (logged) for an invalid axis.
  bool outputShape(const Tensor& bottom, uint64_t out[4]);

  Tensor weight{"weight"};
  Tensor bias{"bias"};
  int32_t num_output = 0;
  int32_t axis = 1;
  bool bias_term = true;

 protected:
  // The file carries num_output bias values whether or not the bias is used.
  std::vector<Tensor*> weightTensors() override { return {&weight, &bias}; }
};

}  // namespace hpc::nxrwrapper
