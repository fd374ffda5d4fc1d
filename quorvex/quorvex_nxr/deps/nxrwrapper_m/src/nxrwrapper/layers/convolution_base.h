// ConvolutionBase: the shape rule of "Convolution" layers for the current input.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class ConvolutionBase : public Layer {
 public:
  void reshape() override;
};

}  // namespace hpc::nxrwrapper
