// CPU layers "ROIAlignPoolingPod" (features, regions -> one averaged grid of bins per region) and
// "ROITransform" (points of the pooled grid, rectangles -> image coordinates). 32-bit float only: other
// element types refuse at prepare (check_error 1).
#pragma once

#include <cstdint>

#include "nxrwrapper/kernels/nk_roipod.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ROIAlignPoolingPodBase : public Layer {
 public:
  void reshape() override;
};

class ROIAlignPoolingPodExecutorX86_ARM : public Executor {
 public:
  void run() override;

  NkRoiPodDesc desc;
  TensorDesc features, rois, out;
  const float* x = nullptr;
  const float* r = nullptr;
  float* y = nullptr;
};

class ROIAlignPoolingPodX86_ARM : public ROIAlignPoolingPodBase {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class ROITransformBase : public Layer {
 public:
  void reshape() override;
};

class ROITransformExecutorX86_ARM : public Executor {
 public:
  void run() override;

  uint64_t n = 0, k = 0, rectStride = 0;
  int64_t pooledW = 1, pooledH = 1;
  const float* points = nullptr;
  const float* rects = nullptr;
  float* out = nullptr;
};

class ROITransformX86_ARM : public ROITransformBase {
 public:
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
