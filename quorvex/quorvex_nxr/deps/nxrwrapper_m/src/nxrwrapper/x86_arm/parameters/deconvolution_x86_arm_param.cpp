/*
 * Shapes the deconvolution output from bottom 0 and has the kernel check it against the weights.
 */
#include "nxrwrapper/x86_arm/parameters/deconvolution_x86_arm_param.h"

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

void DeconvolutionParameterX86_ARM::inferShapes() {
  if (bottoms.empty() || tops.empty()) NXR_CHECK(kInvalidArguments);
  uint64_t out[4];
  outputShape(*bottoms[0], out);
  // Only the exact text "UINT8" changes the type; otherwise the top keeps the one it has.
  int32_t dataType = top_data_type == "UINT8" ? kUInt8 : tops[0]->dataType();
  tops[0]->setShapeTyped(dataType, 4, out);
  NXR_CHECK(nk_deconv_check(&kernelDesc, bottoms[0]->desc(), weight.desc(), tops[0]->desc()));
}

int32_t DeconvolutionParameterX86_ARM::finalize() {
  if (group != 1) NXR_LOG_ERR("group is not supported for x86 & arm.\n");
  return 0;
}

}  // namespace hpc::nxrwrapper
