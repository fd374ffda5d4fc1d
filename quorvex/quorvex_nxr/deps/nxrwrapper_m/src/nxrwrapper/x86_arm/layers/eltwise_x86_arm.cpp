/*
 * Combines bottoms through one nk_eltwise_forward call. Because reshape() compares the bottoms
 * first, the executor can carry bottom 0's descriptor for all of them, next to a list of data
 * pointers.
 */
#include "nxrwrapper/x86_arm/layers/eltwise_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/eltwise_base_param.h"

namespace hpc::nxrwrapper {

void EltwiseExecutorX86_ARM::run() {
  NXR_CHECK(nk_eltwise_forward(context, operation, inputs.size(), coeffs, in, inputs.data(), out, y));
}

void EltwiseX86_ARM::reshape() {
  requireTensors(1, 1);
  // Element counts are compared, not shapes, so 2 x 6 and 3 x 4 pass together.
  for (const Tensor* b : bottoms)
    if (b->count() != bottoms[0]->count() || b->dataType() != bottoms[0]->dataType()) {
      NXR_LOG_ERR("Eltwise inputs differ in size or type.\n");
      NXR_CHECK(kMismatchedDimensions);
    }
  Layer::reshape();
}

Executor* EltwiseX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<EltwiseParameterBase>();
  // The kernel gets a single count for inputs and coefficients, so both lists must be equally
  // long.
  if (p->coeffs.size() != bottoms.size()) NXR_CHECK(kInvalidArguments);
  auto* e = reuseOrMake<EltwiseExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->operation = p->operation;
  e->coeffs = p->coeffs.data();
  e->in = bottoms[0]->desc();
  // A reused executor may still hold the pointers of its previous fill.
  e->inputs.clear();
  for (const Tensor* b : bottoms) e->inputs.push_back(b->data());
  e->out = tops[0]->desc();
  e->y = tops[0]->data();
  return e;
}

}  // namespace hpc::nxrwrapper
