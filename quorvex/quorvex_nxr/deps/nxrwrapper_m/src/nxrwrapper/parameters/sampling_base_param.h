// Parameter objects of "Unpooling" (unpooling_param: method, window, stride, pad and output size),
// "BilinearSample" (no fields) and "AdaptiveBilateralSliceApply" (adaptive_bilateral_slice_apply_param:
// depth_d).
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_sampling.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class UnpoolingParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // (N, C, Hout, Wout); check_error 7 for a size that is not positive.
  void inferShapes() override;

  NkUnpoolDesc kernelDesc;
};

class BilinearSampleParameterBase : public LayerParameter {
 public:
  void inferShapes() override;
};

class ABSAParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Top 0 takes bottom 4's shape; check_error 7 for fewer than five bottoms.
  void inferShapes() override;

  int32_t depthD = 1;
};

}  // namespace hpc::nxrwrapper
