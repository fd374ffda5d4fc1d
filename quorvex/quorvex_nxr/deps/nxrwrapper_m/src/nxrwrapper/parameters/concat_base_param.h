// ConcatParameterBase: settings of "Concat" (concat_param) and its output-shape rule.
#pragma once

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class Tensor;

class ConcatParameterBase : public ExtraListParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  void inferShapes() override;
  // Output dims (innermost first) of joining `bottoms` along the axis; throws check_error (7, 9).
  void outputShape(const std::vector<Tensor*>& bottoms, uint64_t out[4]) const;

  int32_t axis = 2;  // internal: 3 - description axis
};

}  // namespace hpc::nxrwrapper
