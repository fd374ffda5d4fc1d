// Parameter objects of "Scale" (scale_param: factors per slice of axes, from the weights or from bottom 1,
// optional bias), "Scales" (scales_param: one affine map), "ZXYBN" (zxybn_param: batch normalisation with
// four stored rows of statistics) and "Log" (log_param: base, scale and shift).
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_scaling.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ScaleParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // check_error 7 for one or more than two bottoms missing, an axis outside -4..3 or axes past the last one.
  // A negative num_axes means every axis from `axis` on.
  void inferShapes() override;
  // Description dims (N, C, H, W) of `bottom` from axis on as (outer, dim, inner); 7 as above.
  void slices(const Tensor& bottom, uint64_t* outer, uint64_t* dim, uint64_t* inner) const;

  int32_t axis = 1, numAxes = 1;
  bool biasTerm = false;
  Tensor scale{"scale"};
  Tensor bias{"bias"};

 protected:
  std::vector<Tensor*> weightTensors() override { return {&scale, &bias}; }
  // With a second bottom the factors come from it; without bias_term there is no bias in the file.
  bool takesValues(const Tensor* t) const override { return t == &scale ? bottoms.size() == 1 : biasTerm; }
};

class ScalesParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  float alpha = 1.f, beta = 0.f;
};

class ZXYBNParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // The statistics take four rows of bottom 0's channels; top 0 takes bottom 0's shape.
  void inferShapes() override;

  bool frozen = false;
  float momentum = 0.9f, eps = 1e-5f;
  Tensor statistics{"statistics"};

 protected:
  std::vector<Tensor*> weightTensors() override { return {&statistics}; }
};

class LogParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  NkLogDesc kernelDesc;
};

}  // namespace hpc::nxrwrapper
