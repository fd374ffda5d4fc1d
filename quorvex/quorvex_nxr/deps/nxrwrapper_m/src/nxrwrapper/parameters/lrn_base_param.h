// LRNParameterBase: settings of "LRN" (lrn_param).
#pragma once

#include "nxrwrapper/kernels/nk_norm.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class LRNParameterBase : public LayerParameter {
 public:
  // A local size of 0 is refused with check_error(7).
  void parse(const caffe::LayerParameter& layer) override;

  NkLRNDesc kernelDesc;
};

}  // namespace hpc::nxrwrapper
