// PoolingBase: the shape rule of "Pooling" layers for the current input.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class PoolingBase : public Layer {
 public:
  void reshape() override;
};

}  // namespace hpc::nxrwrapper
