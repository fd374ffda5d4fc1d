/*
 * Compares tensor objects by address, not the memory behind them; the first match is logged by
 * name and raises the error.
 */
#include "nxrwrapper/x86_arm/layers/inplace_check_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void refuseInPlace(const Layer& layer) {
  for (const Tensor* t : layer.tops)
    for (const Tensor* b : layer.bottoms)
      if (t == b) {
        NXR_LOG_ERR("This layer cannot run in place: %s\n", t->name().c_str());
        NXR_CHECK(kInvalidArguments);
      }
}

}  // namespace hpc::nxrwrapper
