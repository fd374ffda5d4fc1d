// ROIMaskPoolingX86_ARM and ROIMaskPoolingExecutorX86_ARM: CPU max pooling of an optionally halved region with
// an optionally masked-out centre. Bottom 0 is the feature map, bottom 1 the region list (R, L, 1, 1).
#pragma once

#include "nxrwrapper/kernels/nk_roimaskpooling.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class ROIMaskPoolingBase : public Layer {};

class ROIMaskPoolingExecutorX86_ARM : public Executor {
 public:
  void run() override;

  NkROIMaskPoolingArgs args;
};

class ROIMaskPoolingX86_ARM : public ROIMaskPoolingBase {
 public:
  // Also refuses region rows shorter than five values.
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
