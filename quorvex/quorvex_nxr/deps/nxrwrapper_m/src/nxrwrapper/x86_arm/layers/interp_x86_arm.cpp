/*
 * Resizes bottom 0 through the nk_interp kernel. reshape() asks the parameter for the output size
 * and checks the result, and createExecutor() then copies settings, descriptors and untyped data
 * pointers for run().
 */
#include "nxrwrapper/x86_arm/layers/interp_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/interp_base_param.h"

namespace hpc::nxrwrapper {

void InterpExecutorX86_ARM::run() { NXR_CHECK(nk_interp_forward(context, &desc, in, x, out, y)); }

void InterpX86_ARM::reshape() {
  requireTensors(1, 1);
  if (tops[0] == bottoms[0]) NXR_CHECK(kInvalidArguments);  // the output has another size
  uint64_t out[4];
  parameterAs<InterpParameterBase>()->outputShape(bottoms, out);
  // The top takes its type from bottom 0, so only the size changes.
  NXR_CHECK(tops[0]->setShapeTyped(bottoms[0]->dataType(), 4, out));
  // This check reads the top, so it has to follow the shaping.
  InterpParameterBase::check(*bottoms[0], *tops[0]);
}

Executor* InterpX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<InterpParameterBase>();
  auto* e = reuseOrMake<InterpExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->desc = p->kernelDesc;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->data();
  e->out = tops[0]->desc();
  e->y = tops[0]->data();
  return e;
}

}  // namespace hpc::nxrwrapper
