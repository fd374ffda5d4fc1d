// PriorBoxParameterX86_ARM: the CPU class adds nothing to the base.
#pragma once

#include "nxrwrapper/parameters/priorbox_base_param.h"

namespace hpc::nxrwrapper {

class PriorBoxParameterX86_ARM : public PriorBoxParameterBase {};

}  // namespace hpc::nxrwrapper
