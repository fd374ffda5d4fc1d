// CPU data-movement layers: "Slice", "Permute", "Crop", "ChannelShuffle", "NNUpsample", "Exchange" and
// "Mirror". Each moves values of bottom 0 into its top(s) without arithmetic.
#pragma once

#include <vector>

#include "nxrwrapper/layer.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// One input and one output, plus the kernel to move between them.
class MoveExecutorX86_ARM : public Executor {
 public:
  using Kernel = int32_t (*)(const MoveExecutorX86_ARM& e);
  void run() override;

  Kernel kernel = nullptr;
  const void* context = nullptr;
  TensorDesc in, out;
  const void* x = nullptr;
  void* y = nullptr;
  int32_t order[4] = {0, 1, 2, 3};
  uint64_t factor = 1;  // shuffle group or upsampling scale
};

class SliceExecutorX86_ARM : public Executor {
 public:
  void run() override;

  const void* context = nullptr;
  int32_t axis = 3;
  TensorDesc in;
  const void* x = nullptr;
  std::vector<TensorDesc> outs;
  std::vector<void*> ys;
};

class SliceX86_ARM : public Layer {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

// Shared by the single-output movers: the shape rule of the parameter, then the kernel.
class MoveLayerX86_ARM : public Layer {
 protected:
  MoveExecutorX86_ARM* refill(Executor* current, MoveExecutorX86_ARM::Kernel kernel);
};

class PermuteX86_ARM : public MoveLayerX86_ARM {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

class CropX86_ARM : public MoveLayerX86_ARM {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

class ChannelShuffleX86_ARM : public MoveLayerX86_ARM {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

class NNUpsampleX86_ARM : public MoveLayerX86_ARM {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

class ExchangeX86_ARM : public MoveLayerX86_ARM {
 public:
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

class MirrorX86_ARM : public MoveLayerX86_ARM {
 public:
  // The rows are reversed into another tensor: in place is refused with check_error(7).
  void reshape() override;
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
