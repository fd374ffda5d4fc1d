// PSROIPoolingX86_ARM and PSROIPoolingExecutorX86_ARM: CPU position-sensitive average pooling of regions.
// Bottom 0 is the feature map, bottom 1 the region list (R, L, 1, 1), rows [batch, x1, y1, x2, y2].
#pragma once

#include "nxrwrapper/kernels/nk_psroi.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class PSROIPoolingBase : public Layer {};

class PSROIPoolingExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const NkPSROIDesc* desc = nullptr;
  int64_t groupSize = 0;
  TensorDesc in;
  const float* x = nullptr;
  TensorDesc rois;
  const float* r = nullptr;
  TensorDesc out;
  float* y = nullptr;
  void* workspace = nullptr;
};

class PSROIPoolingX86_ARM : public PSROIPoolingBase {
 public:
  // Also refuses region rows shorter than five values and a feature map with fewer channels than
  // output_dim x group_size x group_size (the pass would read past it).
  void reshape() override;
  // Workspace: the output-channel map and the bin table.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

 private:
  TensorDesc roiView_;
};

}  // namespace hpc::nxrwrapper
