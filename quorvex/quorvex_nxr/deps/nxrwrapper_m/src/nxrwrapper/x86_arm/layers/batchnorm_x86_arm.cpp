/*
 * Normalises one input with the statistics held by the layer's parameter. reshape() refuses an
 * input whose channel count differs from the stored mean, and createExecutor() captures the shapes
 * and pointers that run() passes to the kernel.
 */
#include "nxrwrapper/x86_arm/layers/batchnorm_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/batchnorm_base_param.h"

namespace hpc::nxrwrapper {

void BatchNormExecutorX86_ARM::run() {
  NXR_CHECK(nk_batchnorm_forward(context, &desc, in, x, mean, variance, factor, out, y));
}

void BatchNormX86_ARM::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<BatchNormParameterBase>();
  if (p->mean.count() != bottoms[0]->channels()) NXR_CHECK(kMismatchedDimensions);
  Layer::reshape();
}

Executor* BatchNormX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<BatchNormParameterBase>();
  auto* e = reuseOrMake<BatchNormExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->desc = p->kernelDesc;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  // Pointers into the parameter's tensors, not copies: the parameter must outlive the executor.
  e->mean = p->mean.dataAs<float>();
  e->variance = p->variance.dataAs<float>();
  e->factor = p->factor.dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
