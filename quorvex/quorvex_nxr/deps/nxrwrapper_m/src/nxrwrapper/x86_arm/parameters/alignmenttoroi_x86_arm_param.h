// AlignmentToRoiParameterX86_ARM: the CPU class adds nothing to the base.
#pragma once

#include "nxrwrapper/parameters/alignmenttoroi_base_param.h"

namespace hpc::nxrwrapper {

class AlignmentToRoiParameterX86_ARM : public AlignmentToRoiParameterBase {};

}  // namespace hpc::nxrwrapper
