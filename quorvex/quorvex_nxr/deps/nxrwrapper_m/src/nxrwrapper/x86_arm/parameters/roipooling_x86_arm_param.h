// ROIPoolingParameterX86_ARM: the CPU class adds nothing to the base.
#pragma once

#include "nxrwrapper/parameters/roipooling_base_param.h"

namespace hpc::nxrwrapper {

class ROIPoolingParameterX86_ARM : public ROIPoolingParameterBase {};

}  // namespace hpc::nxrwrapper
