// CPU layers "BackwardWarp" (each output pixel pulls the image at its flow-displaced position) and
// "ForwardWarp" (two images pushed along their flows onto one grid, occluded sides dropped, normalised by the
// accumulated weights). 32-bit float only: other types refuse at prepare.
#pragma once

#include "nxrwrapper/kernels/nk_warp.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class BackwardWarpExecutorX86_ARM : public Executor {
 public:
  void run() override;
  TensorDesc desc;
  const float *image = nullptr, *flow = nullptr;
  float* out = nullptr;
};

class ForwardWarpExecutorX86_ARM : public Executor {
 public:
  void run() override;
  TensorDesc desc;
  const float *a = nullptr, *flowA = nullptr, *b = nullptr, *flowB = nullptr;
  float *out = nullptr, *weight = nullptr, *workspace = nullptr;
};

class WarpBase : public Layer {
 protected:
  // check_error 2 unless every bottom and top is 32-bit float.
  void requireFloat() const;
};

class BackwardWarpX86_ARM : public WarpBase {
 public:
  void reshape() override;
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

class ForwardWarpX86_ARM : public WarpBase {
 public:
  void reshape() override;
  // Workspace: image B's value and weight planes.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
