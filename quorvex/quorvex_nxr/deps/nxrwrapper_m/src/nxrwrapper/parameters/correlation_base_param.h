// Parameter objects of the matching layers: "Correlation" and "Correlation1D" (correlation_param),
// "Correlation2d" (correlation2d_param: channel groups) and "BTCostVolume" (btcostvolume_param). None has
// weights; each shapes top 0 from its bottoms and refuses (check_error 7) what its kernel cannot shape.
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_correlation.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class CorrelationParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // correlation_type by text: "MULTIPLY", or SUBTRACT for any other text.
  void parseFields(const FieldView& layer) override;
  void inferShapes() override;
  void shapeTop(const Tensor& in, Tensor* top) const;
  NkCorrelationDesc kernelDesc;
};

class Correlation1DParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // correlation_type by text: "MULTIPLY", or SUBTRACT for any other text.
  void parseFields(const FieldView& layer) override;
  // Two maps of one shape; top = (N, displacements, ceil(H / s1), padded width / s1).
  void inferShapes() override;
  void shapeTop(const Tensor& a, const Tensor& b, Tensor* top) const;
  NkCorrelation1DDesc kernelDesc;
};

class Correlation2dParameterX86_ARM : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Bottom 0 the template, bottom 1 the search map.
  void inferShapes() override;
  void shapeTop(const Tensor& templ, const Tensor& search, Tensor* top) const;
  uint32_t groups = 1;
};

class BTCostVolumeParameterBase : public LayerParameter {
 public:
  // check_error 7 for a cost domain other than 0, 1 or 2.
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  void shapeTop(const Tensor& in, Tensor* top) const;
  NkBTCostVolumeDesc kernelDesc;
};

class CorrelationParameterX86_ARM : public CorrelationParameterBase {};
class Correlation1DParameterX86_ARM : public Correlation1DParameterBase {};
class BTCostVolumeParameterX86_ARM : public BTCostVolumeParameterBase {};

}  // namespace hpc::nxrwrapper
