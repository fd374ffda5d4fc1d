// ROIPoolingX86_ARM and ROIPoolingExecutorX86_ARM: CPU max pooling of each region into pooled_h x pooled_w
// bins. The layer keeps a private index buffer (the winning position per output element), a memory object of
// the model taken when memory is planned and sized at prepare.
#pragma once

#include "nxrwrapper/kernels/nk_roipooling.h"
#include "nxrwrapper/layers/roipooling_base.h"

namespace hpc::nxrwrapper {

class Memory;

class ROIPoolingExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  NkROIPoolingDesc desc;
  TensorDesc features, rois, out;
  const void* x = nullptr;
  const void* r = nullptr;
  void* y = nullptr;
  void* workspace = nullptr;
  int32_t* indices = nullptr;
};

class ROIPoolingX86_ARM : public ROIPoolingBase {
 public:
  ~ROIPoolingX86_ARM() override;
  void hook() override;
  // Workspace: element size x (features + top elements); index buffer: 4 bytes per top element.
  void prepare() override;
  Executor* createExecutor(Executor* current) override;

 private:
  Memory* indexBuffer_ = nullptr;
};

}  // namespace hpc::nxrwrapper
