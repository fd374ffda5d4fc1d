// DeconvolutionParameterX86_ARM: the CPU deconvolution's shape rule and finalisation.
#pragma once

#include "nxrwrapper/parameters/deconvolution_base_param.h"

namespace hpc::nxrwrapper {

class DeconvolutionParameterX86_ARM : public DeconvolutionParameterBase {
 public:
  void inferShapes() override;
  int32_t finalize() override;
};

}  // namespace hpc::nxrwrapper
