/*
 * Holds the shape checks of two layers that have no CPU arithmetic, one at prepare and one at
 * reshape.
 */
#include "nxrwrapper/x86_arm/layers/normalize_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/movingavg_base_param.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

void NormalizeX86_ARM::prepare() {
  requireTensors(1, 1);
  const Tensor &b = *bottoms[0], &t = *tops[0];
  if (b.desc().ndims != t.desc().ndims) NXR_CHECK(kInvalidArguments);
  for (int i = 0; i < kMaxDims; ++i)
    if (b.dim(i) != t.dim(i)) NXR_CHECK(kInvalidArguments);
}

void MovingAvgX86_ARM::reshape() {
  requireTensors(1, 1);
  // Must come first, because the check below compares against the top's new shape.
  Layer::reshape();
  NXR_CHECK(MovingAvgParameterBase::check(*bottoms[0], *tops[0]));
}

}  // namespace hpc::nxrwrapper
