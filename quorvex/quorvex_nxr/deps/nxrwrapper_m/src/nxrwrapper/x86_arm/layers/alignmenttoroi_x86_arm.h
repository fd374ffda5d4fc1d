// AlignmentToRoiX86_ARM and AlignmentToRoiExecutorX86_ARM: CPU mouth and eye ROIs (tops 0, 1, 2) from the
// 106 landmark points of every item of bottom 0.
#pragma once

#include "nxrwrapper/kernels/nk_alignmenttoroi.h"
#include "nxrwrapper/layers/alignmenttoroi_base.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class AlignmentToRoiExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkAlignmentToRoiDesc desc;
  TensorDesc landmarks;
  TensorDesc outs[3];
  const float* x = nullptr;
  float* ys[3] = {nullptr, nullptr, nullptr};
};

class AlignmentToRoiX86_ARM : public AlignmentToRoiBase {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
