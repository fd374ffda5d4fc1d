/*
 * Copies the deconvolution's settings, descriptors and data pointers into an executor, whose run()
 * makes one nk_deconv_forward call with them.
 */
#include "nxrwrapper/x86_arm/layers/deconvolution_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/deconvolution_base_param.h"

namespace hpc::nxrwrapper {

void DeconvolutionExecutorX86_ARM::run() {
  NXR_CHECK(nk_deconv_forward(context, in, x, weight, w, bias, b, &desc, out, y));
}

Executor* DeconvolutionX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<DeconvolutionParameterBase>();
  auto* e = reuseOrMake<DeconvolutionExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  // Descriptors are copied by value and data pointers are borrowed, so a reshape or a moved buffer
  // calls for a refill before the next run().
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->weight = p->weight.desc();
  e->w = p->weight.dataAs<float>();
  e->bias = p->bias.desc();
  e->b = p->bias.dataAs<float>();
  e->desc = p->kernelDesc;
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
