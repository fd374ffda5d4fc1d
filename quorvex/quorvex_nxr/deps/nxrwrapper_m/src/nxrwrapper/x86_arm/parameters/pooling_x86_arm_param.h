// PoolingParameterX86_ARM: the CPU class adds nothing to the base.
#pragma once

#include "nxrwrapper/parameters/pooling_base_param.h"

namespace hpc::nxrwrapper {

class PoolingParameterX86_ARM : public PoolingParameterBase {};

}  // namespace hpc::nxrwrapper
