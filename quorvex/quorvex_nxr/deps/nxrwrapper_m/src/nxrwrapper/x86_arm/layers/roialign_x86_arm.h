// ROIAlignX86_ARM and ROIAlignExecutorX86_ARM: CPU ROIAlign of the features (bottom 0) for every ROI of
// bottom 1.
#pragma once

#include "nxrwrapper/kernels/nk_roialign.h"
#include "nxrwrapper/layers/roialign_base.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ROIAlignExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkRoiAlignDesc desc;
  TensorDesc features, rois, out;
  const float* x = nullptr;
  const float* r = nullptr;
  float* y = nullptr;
};

class ROIAlignX86_ARM : public ROIAlignBase {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
