// LRNParameterBase: settings of "LRN" (lrn_param).
#pragma once

#include "nxrwrapper/kernels/nk_norm.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class LRNParameterBase : public LayerParameter {
 public:
  // A local size of 0 is refused with check_error(7).
  void parse(const caffe::LayerParameter& layer) override;
  // Top 0 takes bottom 0's shape, then check().
  void inferShapes() override;
  // check_error 7 unless the region is 0 or 1 and bottom and top are 4-D of one type and equal dims.
  static void check(const NkLRNDesc& desc, const Tensor& bottom, const Tensor& top);

  NkLRNDesc kernelDesc;
};

}  // namespace hpc::nxrwrapper
