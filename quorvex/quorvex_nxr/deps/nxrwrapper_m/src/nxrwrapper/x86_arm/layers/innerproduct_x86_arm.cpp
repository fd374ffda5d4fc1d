/*
 * Fills an executor with the sizes and pointers of a fully connected layer and runs it as one
 * nk_fc_forward call.
 */
#include "nxrwrapper/x86_arm/layers/innerproduct_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_fc.h"
#include "nxrwrapper/parameters/innerproduct_base_param.h"

namespace hpc::nxrwrapper {

void FCExecutorX86_ARM::run() { NXR_CHECK(nk_fc_forward(context, batch, k, outputs, x, w, b, y)); }

Executor* FCX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<FCParameterBase>();
  // Weights and input are read through float pointers below, so other types are refused first.
  if (p->weight.dataType() != kFloat32 || bottoms[0]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
  auto* e = reuseOrMake<FCExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->batch = bottoms[0]->batch();
  e->k = p->weight.width();
  e->outputs = uint64_t(p->num_output);
  e->x = bottoms[0]->dataAs<float>();
  e->w = p->weight.dataAs<float>();
  // Without a bias term the kernel gets null, whatever the bias tensor holds.
  e->b = p->bias_term ? p->bias.dataAs<float>() : nullptr;
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
