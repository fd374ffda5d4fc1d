// DeconvolutionBase: the shape rule of "Deconvolution" layers for the current input.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class DeconvolutionBase : public Layer {
 public:
  void reshape() override;
};

}  // namespace hpc::nxrwrapper
