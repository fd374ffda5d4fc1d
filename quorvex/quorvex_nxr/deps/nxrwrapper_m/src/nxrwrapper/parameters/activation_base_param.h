// Settings of the element-wise activation types: "ReLU" (relu_param), "PReLU" (prelu_param, with its slope
// weights) and "Power" (power_param). "Sigmoid" and "TanH" read no settings.
#pragma once

#include "nxrwrapper/kernels/nk_activation.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ReLUParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;

  float negative_slope = 0.f;
  // Slopes this close to 0 behave as the plain rectifier.
  bool hasSlope = false;
};

class PReLUParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Shapes the slopes from bottom 0's channels, then top 0 takes bottom 0's shape; throws check_error
  // (7 for a missing tensor or another element type, 9 for unequal shapes).
  void inferShapes() override;

  bool channel_shared = false;
  Tensor slope{"slope"};

 protected:
  std::vector<Tensor*> weightTensors() override { return {&slope}; }
};

class PowerParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;

  NkPowerDesc kernelDesc;
};

}  // namespace hpc::nxrwrapper
