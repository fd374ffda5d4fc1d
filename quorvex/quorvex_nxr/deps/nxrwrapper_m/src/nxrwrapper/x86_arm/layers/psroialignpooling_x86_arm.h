// PSROIAlignPoolingX86_ARM and PSROIAlignPoolingExecutorX86_ARM: CPU position-sensitive average of
// bilinear samples of the features (bottom 0) for every ROI of bottom 1.
#pragma once

#include "nxrwrapper/kernels/nk_psroialign.h"
#include "nxrwrapper/layers/psroialignpooling_base.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class PSROIAlignPoolingExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkPsRoiAlignDesc desc;
  TensorDesc features, rois, out;
  const float* x = nullptr;
  const float* r = nullptr;
  float* y = nullptr;
};

class PSROIAlignPoolingX86_ARM : public PSROIAlignPoolingBase {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
