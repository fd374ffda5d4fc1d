/*
 * Derives a deconvolution's output shape from the current input and the loaded weights, then
 * checks input, weights and output together.
 */
#include "nxrwrapper/layers/deconvolution_base.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/deconvolution_base_param.h"

namespace hpc::nxrwrapper {

void DeconvolutionBase::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<DeconvolutionParameterBase>();
  uint64_t out[4] = {1, 1, 1, 1};
  // A side of 65535 passes; 65536 is refused before any shape is computed.
  if (bottoms[0]->width() > 0xffff || bottoms[0]->height() > 0xffff) NXR_CHECK(kInvalidArguments);
  NXR_CHECK(nk_deconv_shape(&p->kernelDesc, bottoms[0]->desc(), p->weight.desc(), out));
  tops[0]->setShape(out);
  NXR_CHECK(nk_deconv_check(&p->kernelDesc, bottoms[0]->desc(), p->weight.desc(), tops[0]->desc()));
}

}  // namespace hpc::nxrwrapper
