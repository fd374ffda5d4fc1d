// PoolingSpecificParameterX86_ARM: the CPU class adds nothing to the base.
#pragma once

#include "nxrwrapper/parameters/poolingspecific_base_param.h"

namespace hpc::nxrwrapper {

class PoolingSpecificParameterX86_ARM : public PoolingSpecificParameterBase {};

}  // namespace hpc::nxrwrapper
