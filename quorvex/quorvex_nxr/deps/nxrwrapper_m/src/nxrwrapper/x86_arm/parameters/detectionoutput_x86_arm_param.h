// DetectionOutputParameterX86_ARM: the CPU class adds nothing to the base.
#pragma once

#include "nxrwrapper/parameters/detectionoutput_base_param.h"

namespace hpc::nxrwrapper {

class DetectionOutputParameterX86_ARM : public DetectionOutputParameterBase {};

}  // namespace hpc::nxrwrapper
