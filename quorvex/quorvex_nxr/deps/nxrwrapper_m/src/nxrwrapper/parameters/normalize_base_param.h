// Settings of "Normalize" (normalize_param). The CPU backend computes nothing for this type; the settings are
// kept for the layer's executor.
#pragma once

#include <cstdint>

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

struct NkNormalizeDesc {
  float coeff = 1.f;
  uint32_t mode = 2;  // 1 L1, 2 L2
};

class NormalizeParameterBase : public LayerParameter {
 public:
  void parse(const caffe::LayerParameter& layer) override;
  // Top 0 takes bottom 0's dims with its own data type; nothing is checked.
  void inferShapes() override;
  // 1 for L1, 2 for L2; any other value is logged and gives 2.
  static uint32_t kernelMode(int value);

  NkNormalizeDesc kernelDesc;
};

}  // namespace hpc::nxrwrapper
