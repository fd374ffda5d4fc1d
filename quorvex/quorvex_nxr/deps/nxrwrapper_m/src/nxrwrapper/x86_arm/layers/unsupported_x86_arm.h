// Layer types this backend knows but cannot compute: preparing a network that holds one fails with
// check_error(1) rather than running while leaving the top unwritten.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class UnsupportedLayerX86_ARM : public Layer {
 public:
  Executor* createExecutor(Executor* current) override;
};

}  // namespace hpc::nxrwrapper
