// PSROIAlignPoolingX86_ARM and PSROIAlignPoolingExecutorX86_ARM: CPU position-sensitive average of
// bilinear samples of the features (bottom 0) for every ROI of bottom 1.
#pragma once

#include "nxrwrapper/kernels/nk_psroialign.h"
#include "nxrwrapper/layers/psroialignpooling_base.h"
#include "nxrwrapper/x86_arm/layers/region_kernel_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/psroialignpooling_x86_arm_param.h"

namespace hpc::nxrwrapper {

using PSROIAlignPoolingExecutorX86_ARM = RegionKernelExecutor<NkPsRoiAlignDesc, nk_psroialign_forward>;

class PSROIAlignPoolingX86_ARM : public RegionKernelLayer<PSROIAlignPoolingBase, PSROIAlignPoolingParameterX86_ARM,
                                                          PSROIAlignPoolingExecutorX86_ARM> {};

}  // namespace hpc::nxrwrapper
