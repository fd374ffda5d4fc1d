// BatchNormParameterBase: settings of "BatchNorm" (batch_norm_param) and its stored statistics:
// means (C), variances (C) and the scale factor (1), in that order in the weights.
#pragma once

#include "nxrwrapper/kernels/nk_batchnorm.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class BatchNormParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Shapes the statistics from bottom 0's channels; top 0 takes bottom 0's shape.
  void inferShapes() override;

  NkBatchNormDesc kernelDesc;
  Tensor mean{"mean"};
  Tensor variance{"variance"};
  Tensor factor{"factor"};

 protected:
  std::vector<Tensor*> weightTensors() override { return {&mean, &variance, &factor}; }
};

}  // namespace hpc::nxrwrapper
