// ROIAlignPoolingX86_ARM and ROIAlignPoolingExecutorX86_ARM: CPU region pooling by the maximum of bilinear
// samples. Bottom 0 is the feature map, bottom 1 the region list (R, L, 1, 1), rows [batch, x1, y1, x2, y2].
#pragma once

#include "nxrwrapper/kernels/nk_roialignpooling.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class ROIAlignPoolingBase : public Layer {};

class ROIAlignPoolingExecutorX86_ARM : public Executor {
 public:
  void run() override;

  NkROIAlignPoolingArgs args;
};

class ROIAlignPoolingX86_ARM : public ROIAlignPoolingBase {
 public:
  // Also refuses region rows shorter than five values.
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
