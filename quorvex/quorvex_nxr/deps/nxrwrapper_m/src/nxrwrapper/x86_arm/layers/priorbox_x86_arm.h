// PriorBoxX86_ARM and PriorBoxExecutorX86_ARM: the default boxes of one feature map and their variances.
#pragma once

#include <cstdint>

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

struct NkPriorBoxDesc;

class PriorBoxExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const NkPriorBoxDesc* desc = nullptr;
  uint64_t featureH = 0, featureW = 0, imageH = 0, imageW = 0;
  int32_t dataType = 0;
  void* y = nullptr;
};

class PriorBoxX86_ARM : public Layer {
 public:
  // top 0: (1, 1, 2, H0 x W0 x priors x 4); check_error 7 when the settings or element types do not fit.
  void reshape() override;
  // Refuses (check_error 7) missing bottoms, empty extents or a top the boxes do not fill exactly.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
