// InterpX86_ARM and InterpExecutorX86_ARM: CPU bilinear resize of bottom 0, sized by the settings or by
// bottom 1's height and width.
#pragma once

#include "nxrwrapper/kernels/nk_interp.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class InterpExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkInterpDesc desc;
  TensorDesc in, out;
  const void* x = nullptr;
  void* y = nullptr;
};

class InterpX86_ARM : public Layer {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
