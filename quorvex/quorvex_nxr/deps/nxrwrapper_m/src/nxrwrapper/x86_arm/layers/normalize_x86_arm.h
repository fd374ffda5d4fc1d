// CPU layers "Normalize" and "MovingAvg". This backend has no arithmetic for them: they shape and check their
// top like the bottom, and then refuse to make an executor (check_error 1), since a run that computed nothing
// would hand on a top that was never written.
#pragma once

#include "nxrwrapper/x86_arm/layers/unsupported_x86_arm.h"

namespace hpc::nxrwrapper {

class NormalizeX86_ARM : public UnsupportedLayerX86_ARM {
 public:
  // Refuses (check_error 7) a top whose dims differ from the bottom's.
  void prepare() override;
};

class MovingAvgX86_ARM : public UnsupportedLayerX86_ARM {
 public:
  // Top 0 takes bottom 0's shape, then MovingAvgParameterBase::check must pass (check_error otherwise).
  void reshape() override;
};

}  // namespace hpc::nxrwrapper
