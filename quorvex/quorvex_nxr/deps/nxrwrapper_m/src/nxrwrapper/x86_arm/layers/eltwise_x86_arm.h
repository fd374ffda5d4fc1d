// EltwiseX86_ARM and EltwiseExecutorX86_ARM: CPU sum, product or maximum of equally sized bottoms.
#pragma once

#include <vector>

#include "nxrwrapper/kernels/nk_eltwise.h"
#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class EltwiseExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  int32_t operation = kEltwiseSum;
  const float* coeffs = nullptr;
  TensorDesc in, out;
  std::vector<const void*> inputs;
  void* y = nullptr;
};

class EltwiseX86_ARM : public Layer {
 public:
  // Every bottom must hold as many elements as bottom 0, of the same type (check_error(9) otherwise).
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
