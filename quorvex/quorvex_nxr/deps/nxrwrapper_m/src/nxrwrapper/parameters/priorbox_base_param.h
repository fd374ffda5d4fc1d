// PriorBoxParameterBase: settings of "PriorBox" (prior_box_param) and its output-shape rule.
#pragma once

#include "nxrwrapper/kernels/nk_priorbox.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class PriorBoxParameterBase : public LayerParameter {
 public:
  PriorBoxParameterBase();
  ~PriorBoxParameterBase() override;

  // Refuses more than four aspect ratios or variances, duplicate ratios and variance counts other than 0, 1, 4.
  void parse(const caffe::LayerParameter& layer) override;
  // top 0: (1, 1, 2, H0 x W0 x prior count x 4); needs two bottoms and min_size above 0.
  void inferShapes() override;

  NkPriorBoxDesc* kernelDesc = nullptr;
};

}  // namespace hpc::nxrwrapper
