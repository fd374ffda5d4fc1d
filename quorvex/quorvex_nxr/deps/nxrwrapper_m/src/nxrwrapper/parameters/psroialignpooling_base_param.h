// PSROIAlignPoolingParameterBase: the base of the "PSROIAlignPooling" parameter classes; the CPU class
// (PSROIAlignPoolingParameterX86_ARM) holds the settings and the shape rule.
#pragma once

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class PSROIAlignPoolingParameterBase : public LayerParameter {};

}  // namespace hpc::nxrwrapper
