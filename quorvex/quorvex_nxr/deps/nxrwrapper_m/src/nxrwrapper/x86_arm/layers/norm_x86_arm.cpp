/*
 * Runs per-channel BN and local response normalisation on 32-bit float data. Each layer checks its
 * input in reshape, then createExecutor copies the kernel description and tensor descriptors and
 * takes the data pointers that run passes to a single kernel call.
 */
#include "nxrwrapper/x86_arm/layers/norm_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/bn_base_param.h"
#include "nxrwrapper/parameters/lrn_base_param.h"

namespace hpc::nxrwrapper {

void BNExecutorX86_ARM::run() {
  NXR_CHECK(nk_bn_forward(context, &desc, in, x, scale, shift, statistics, out, y));
}

void BNX86_ARM::reshape() {
  requireTensors(1, 1);
  // One scale value per channel: 64 loaded values accept only an input of 64 channels.
  if (parameterAs<BNParameterBase>()->scale.count() != bottoms[0]->channels()) NXR_CHECK(kMismatchedDimensions);
  Layer::reshape();
}

Executor* BNX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<BNParameterBase>();
  auto* e = reuseOrMake<BNExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->desc = p->kernelDesc;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  // These three point into the parameter's own tensors, so the parameter must outlive the
  // executor.
  e->scale = p->scale.dataAs<float>();
  e->shift = p->shift.dataAs<float>();
  e->statistics = p->statistics.dataAs<float>();
  return e;
}

void LRNExecutorX86_ARM::run() { NXR_CHECK(nk_lrn_forward(context, &desc, in, x, out, y)); }

void LRNX86_ARM::reshape() {
  requireTensors(1, 1);
  // Tested before the top is shaped, so a refused input leaves it as it was.
  if (bottoms[0]->desc().ndims != 4) NXR_CHECK(kInvalidArguments);
  Layer::reshape();
  // Reads the top too, hence after Layer::reshape.
  LRNParameterBase::check(parameterAs<LRNParameterBase>()->kernelDesc, *bottoms[0], *tops[0]);
}

Executor* LRNX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<LRNParameterBase>();
  auto* e = reuseOrMake<LRNExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->desc = p->kernelDesc;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
