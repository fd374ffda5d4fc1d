// FCBase: the shape rule of "InnerProduct" layers for the current input.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class FCBase : public Layer {
 public:
  void reshape() override;
};

}  // namespace hpc::nxrwrapper
