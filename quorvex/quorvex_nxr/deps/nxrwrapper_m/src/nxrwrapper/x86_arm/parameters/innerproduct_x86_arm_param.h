// FCParameterX86_ARM: weight quantisation from quantize_param and the CPU weight binding.
#pragma once

#include "nxrwrapper/parameters/innerproduct_base_param.h"

namespace hpc::nxrwrapper {

class FCParameterX86_ARM : public FCParameterBase {
 public:
  // Also sets the weights' quantisation from inner_product_param's quantize_param.
  void parse(const caffe::LayerParameter& layer) override;
  // The settings only: this reader leaves the weights' quantisation alone.
  void parseFields(const FieldView& layer) override;
  void initWeights() override;
  void bindWeights(const float* values) override;
};

}  // namespace hpc::nxrwrapper
