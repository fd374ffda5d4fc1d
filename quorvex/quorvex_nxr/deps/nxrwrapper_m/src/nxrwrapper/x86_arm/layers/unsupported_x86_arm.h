// Layer types this backend knows but cannot compute: preparing a network that holds one fails with
// check_error(1) rather than running while leaving the top unwritten.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class UnsupportedLayerX86_ARM : public Layer {
 public:
  // Writes the type's refusal line and throws check_error(1).
  void prepare() override;
  Executor* createExecutor(Executor* current) override;
};

// BilateralSliceApply and Clip shape and check their top as their parameter objects do, then refuse.
class BilateralSliceApplyX86_ARM : public UnsupportedLayerX86_ARM {
 public:
  void reshape() override;
};

class ClipX86_ARM : public UnsupportedLayerX86_ARM {
 public:
  void reshape() override;
};

}  // namespace hpc::nxrwrapper
