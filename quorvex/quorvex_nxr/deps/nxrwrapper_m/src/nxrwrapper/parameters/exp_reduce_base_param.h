// ExpParameterBase ("Exp", exp_param: scale and shift; the base is always e) and ReduceParameterBase
// ("Reduce", reduce_param: the mean along one axis).
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_planes.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class ExpParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;

  NkExpDesc kernelDesc;
};

class ReduceParameterBase : public LayerParameter {
 public:
  // check_error 7 for an axis outside -4..3 or a mode other than the mean (0).
  void parse(const caffe::LayerParameter& layer) override;
  // top 0: bottom 0's dims with the reduced one 1.
  void inferShapes() override;

  uint32_t index = 2;  // tensor index, innermost first
  int32_t mode = 0;
};

}  // namespace hpc::nxrwrapper
