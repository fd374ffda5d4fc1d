// ConvolutionParameterBase: settings of "Convolution" (convolution_param), its weight and bias tensors.
#pragma once

#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace caffe {
class ConvolutionParameter;
}

namespace hpc::nxrwrapper {

class ConvolutionParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // The same settings; only the line for num_output not divisible by group differs.
  void parseFields(const FieldView& layer) override;
  void inferShapes() override;

  // Shapes the weight tensor for `bottom` and computes the output dims (innermost first); throws check_error.
  void outputShape(const Tensor& bottom, uint64_t out[4]);

  NkConvDesc kernelDesc;
  int32_t kernel_w = 0, kernel_h = 0, stride_w = 0, stride_h = 0, num_output = 0, group = 0;
  bool bias_term = false;
  Tensor weight{"weight"};
  Tensor bias{"bias"};

 private:
  void readSettings(const caffe::ConvolutionParameter& c, bool byFieldNames);

 protected:
  std::vector<Tensor*> weightTensors() override { return {&weight, &bias}; }
  bool takesValues(const Tensor* t) const override { return t != &bias || bias_term; }
};

}  // namespace hpc::nxrwrapper
