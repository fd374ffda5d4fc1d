// DeconvolutionParameterBase: settings of "Deconvolution" (convolution_param, top_data_type) and its tensors.
#pragma once

#include <string>

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class DeconvolutionParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Shapes weight and bias for `bottom` and computes the output dims (innermost first); throws check_error.
  void outputShape(const Tensor& bottom, uint64_t out[4]);

  Tensor weight{"weight"};
  Tensor bias{"bias"};
  NkConvDesc kernelDesc;
  int32_t kernel_w = 0, kernel_h = 0, num_output = 0, group = 0;
  bool bias_term = false;
  std::string top_data_type = "None";

 protected:
  std::vector<Tensor*> weightTensors() override { return {&weight, &bias}; }
  bool takesValues(const Tensor* t) const override { return t != &bias || bias_term; }
};

}  // namespace hpc::nxrwrapper
