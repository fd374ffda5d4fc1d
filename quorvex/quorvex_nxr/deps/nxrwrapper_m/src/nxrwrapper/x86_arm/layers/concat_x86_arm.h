// ConcatX86_ARM and ConcatExecutorX86_ARM: CPU join of the bottoms along one axis, in bottom order.
#pragma once

#include <vector>

#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

class ConcatExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  int32_t axis = 2;
  std::vector<TensorDesc> ins;
  std::vector<const void*> inputs;
  TensorDesc out;
  void* y = nullptr;
};

class ConcatX86_ARM : public Layer {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
