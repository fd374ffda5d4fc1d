// CPU layers "SLLSTM" and "SLGRNN": one recurrent layer over T steps of N sequences (x (T, N, D, 1), an
// optional continuation input (T, N) and an optional static input (N, D)), writing every step's hidden state
// to top 0 (T, N, H, 1). Every run starts from zero states.
#pragma once

#include "nxrwrapper/kernels/nk_recurrent.h"
#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class RecurrentExecutorX86_ARM : public Executor {
 public:
  NkRecurrentArgs args;
};

class SllstmExecutorX86_ARM : public RecurrentExecutorX86_ARM {
 public:
  void run() override;
};

class SlgrnnExecutorX86_ARM : public RecurrentExecutorX86_ARM {
 public:
  void run() override;
};

class RecurrentX86_ARM : public Layer {
 public:
  void reshape() override;
  // Workspace: the step buffers and the product scratch; check_error 7 when the size does not fit.
  void prepare() override;

 protected:
  // The layer's tensors as the kernels take them.
  NkRecurrentArgs args() const;
};

class SllstmX86_ARM : public RecurrentX86_ARM {
 public:
  Executor* createExecutor(Executor* current) override;
};

class SlgrnnX86_ARM : public RecurrentX86_ARM {
 public:
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
