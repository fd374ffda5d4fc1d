// CTCParameterBase: the common base of the CTC decoder's parameter classes; the CPU class carries the settings.
#pragma once

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class CTCParameterBase : public LayerParameter {};

}  // namespace hpc::nxrwrapper
