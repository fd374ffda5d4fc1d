// ROIAlignParameterBase: the base of the "ROIAlign" parameter classes; the CPU class
// (ROIAlignParameterX86_ARM) holds the settings and the shape rule.
#pragma once

#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

class ROIAlignParameterBase : public LayerParameter {};

}  // namespace hpc::nxrwrapper
