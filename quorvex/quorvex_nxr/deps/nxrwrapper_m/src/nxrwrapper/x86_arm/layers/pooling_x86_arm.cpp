/*
 * Gathers the window description, both descriptors and the data pointers into an executor whose
 * run makes a single pooling call.
 */
#include "nxrwrapper/x86_arm/layers/pooling_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/pooling_base_param.h"

namespace hpc::nxrwrapper {

void PoolingExecutorX86_ARM::run() { NXR_CHECK(nk_pooling_forward(context, &desc, in, x, out, y, mask)); }

Executor* PoolingX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<PoolingParameterBase>();
  auto* e = reuseOrMake<PoolingExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->desc = p->kernelDesc;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  // The mask is optional: it needs exactly two tops, and a second that is the same tensor as the
  // first counts as none.
  e->mask = tops.size() == 2 && tops[1] != tops[0] ? tops[1]->dataAs<float>() : nullptr;
  return e;
}

}  // namespace hpc::nxrwrapper
