// PSROIPoolingParameterX86_ARM: the CPU class adds nothing to the base.
#pragma once

#include "nxrwrapper/parameters/psroipooling_base_param.h"

namespace hpc::nxrwrapper {

class PSROIPoolingParameterX86_ARM : public PSROIPoolingParameterBase {};

}  // namespace hpc::nxrwrapper
