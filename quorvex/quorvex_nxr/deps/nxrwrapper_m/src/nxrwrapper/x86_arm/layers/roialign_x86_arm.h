// ROIAlignX86_ARM and ROIAlignExecutorX86_ARM: CPU ROIAlign of the features (bottom 0) for every ROI of
// bottom 1.
#pragma once

#include "nxrwrapper/kernels/nk_roialign.h"
#include "nxrwrapper/layers/roialign_base.h"
#include "nxrwrapper/x86_arm/layers/region_kernel_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/roialign_x86_arm_param.h"

namespace hpc::nxrwrapper {

using ROIAlignExecutorX86_ARM = RegionKernelExecutor<NkRoiAlignDesc, nk_roialign_forward>;

class ROIAlignX86_ARM
    : public RegionKernelLayer<ROIAlignBase, ROIAlignParameterX86_ARM, ROIAlignExecutorX86_ARM> {};

}  // namespace hpc::nxrwrapper
