// BNParameterBase: settings of "BN" (bn_param) and its weights: scale (C), shift (C), then C means and
// C variances, in that order in the weights file.
#pragma once

#include "nxrwrapper/kernels/nk_norm.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class BNParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Shapes the weights from bottom 0's channels; top 0 takes bottom 0's shape.
  void inferShapes() override;

  NkBNDesc kernelDesc;
  float decay = 0.05f;  // kept; inference does not update statistics
  Tensor scale{"scale"};
  Tensor shift{"shift"};
  Tensor statistics{"statistics"};

 protected:
  std::vector<Tensor*> weightTensors() override { return {&scale, &shift, &statistics}; }
};

}  // namespace hpc::nxrwrapper
