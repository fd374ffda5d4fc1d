// ReshapeX86_ARM, DropoutX86_ARM and FlattenX86_ARM: layers whose top is a view of bottom 0's memory, so nothing is computed.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class Tensor;

// Binds `view` to `source`'s memory without owning it (nothing when they are one tensor).
void shareMemory(const Tensor& source, Tensor* view);

// Binds top 0 to bottom 0's memory (nothing when they are one tensor).
class AliasLayerX86_ARM : public Layer {
 public:
  void hook() override;
};

class ReshapeX86_ARM : public AliasLayerX86_ARM {
 public:
  // The shape rule for the current input; a rule that fails or changes the element count throws check_error.
  void reshape() override;
};

// Inference leaves every value in place whatever the ratio.
class DropoutX86_ARM : public AliasLayerX86_ARM {};

class FlattenX86_ARM : public AliasLayerX86_ARM {
 public:
  void reshape() override;
};

}  // namespace hpc::nxrwrapper
