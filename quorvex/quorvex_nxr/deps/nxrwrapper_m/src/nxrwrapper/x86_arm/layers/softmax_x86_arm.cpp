/*
 * Binds softmax to its kernel: createExecutor takes the context and data pointers, and run makes
 * the call.
 */
#include "nxrwrapper/x86_arm/layers/softmax_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_softmax.h"
#include "nxrwrapper/parameters/softmax_base_param.h"

namespace hpc::nxrwrapper {

void SoftmaxExecutorX86_ARM::run() { NXR_CHECK(nk_softmax_forward(context, in, x, out, y)); }

Executor* SoftmaxX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<SoftmaxParameterBase>();
  auto* e = reuseOrMake<SoftmaxExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  // Both shapes pass through the same view, so the kernel sees input and output arranged alike
  // around the chosen axis.
  e->in = p->view(*bottoms[0]);
  e->out = p->view(*tops[0]);
  e->x = bottoms[0]->dataAs<float>();
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
