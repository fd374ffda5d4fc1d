// ROIAlignBase: the base of the "ROIAlign" layer classes. The shape rule
// belongs to the parameter object; the CPU class applies it at reshape.
#pragma once

#include "nxrwrapper/layer.h"

namespace hpc::nxrwrapper {

class ROIAlignBase : public Layer {};

}  // namespace hpc::nxrwrapper
