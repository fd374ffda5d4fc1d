#include "nxrwrapper/layers/convolution_base.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/convolution_base_param.h"

namespace hpc::nxrwrapper {

void ConvolutionBase::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<ConvolutionParameterBase>();
  // The weights keep the shape they were loaded with: an input whose channels no longer match fails the check.
  uint64_t out[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_conv_shape(&p->kernelDesc, bottoms[0]->desc(), p->weight.desc(), out));
  tops[0]->setShape(out);
  NXR_CHECK(nk_conv_check(&p->kernelDesc, bottoms[0]->desc(), p->weight.desc(), tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
