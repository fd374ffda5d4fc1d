// Settings of "MovingAvg" (moving_avg_param). The CPU backend computes nothing for this type; the decay is
// kept for the layer's executor.
#pragma once

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

struct NkMovingAvgDesc {
  float decay = 0.f;
};

class MovingAvgParameterBase : public LayerParameter {
 public:
  // An absent decay is 1.0.
  void parse(const caffe::LayerParameter& layer) override;
  // Top 0 takes bottom 0's dims with its own data type, then check() must pass (check_error otherwise).
  void inferShapes() override;
  // 0 when both are four-dimensional with equal dims and one data type among 16-, 32- and 64-bit float;
  // else 7.
  static int32_t check(const Tensor& bottom, const Tensor& top);

  NkMovingAvgDesc kernelDesc;
};

}  // namespace hpc::nxrwrapper
