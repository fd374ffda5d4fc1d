/*
 * Applies nk_roialign_forward to the features at the regions of bottom 1, with the parameter
 * object shaping the top and the executor carrying descriptors and raw pointers to run.
 */
#include "nxrwrapper/x86_arm/layers/roialign_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/x86_arm/parameters/roialign_x86_arm_param.h"

namespace hpc::nxrwrapper {

void ROIAlignExecutorX86_ARM::run() { NXR_CHECK(nk_roialign_forward(context, desc, features, x, rois, r, out, y)); }

void ROIAlignX86_ARM::reshape() {
  requireTensors(2, 1);
  parameterAs<ROIAlignParameterX86_ARM>()->shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

Executor* ROIAlignX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* p = parameterAs<ROIAlignParameterX86_ARM>();
  // dynamic_cast gives null for a null or unrelated executor, so both cases create a new one;
  // current is not deleted here.
  auto* e = dynamic_cast<ROIAlignExecutorX86_ARM*>(current);
  if (!e) e = new ROIAlignExecutorX86_ARM();
  e->context = p->kernelContext;
  e->desc = p->desc();
  e->features = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->rois = bottoms[1]->desc();
  e->r = bottoms[1]->dataAs<float>();
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
