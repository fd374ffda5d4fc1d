// EltwiseParameterBase: settings of "Eltwise" (eltwise_param): the operation and one coefficient per bottom.
#pragma once

#include <vector>

#include "nxrwrapper/kernels/nk_eltwise.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class EltwiseParameterBase : public LayerParameter {
 public:
  // Needs the bottoms to be bound first (the model binds them before parsing).
  void parse(const caffe::LayerParameter& layer) override;

  int32_t operation = kEltwiseSum;  // kernel code
  std::vector<float> coeffs;        // one per bottom
};

}  // namespace hpc::nxrwrapper
