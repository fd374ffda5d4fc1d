/*
 * Feeds one landmark tensor to the ROI kernel, which fills three outputs. reshape() leaves the top
 * shapes to the parameter; createExecutor() then captures shapes and data pointers, so it must run
 * again when either changes.
 */
#include "nxrwrapper/x86_arm/layers/alignmenttoroi_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/x86_arm/parameters/alignmenttoroi_x86_arm_param.h"

namespace hpc::nxrwrapper {

void AlignmentToRoiExecutorX86_ARM::run() {
  // Built on each run so the pointers refer to this executor's own descriptions.
  const TensorDesc* descs[3] = {&outs[0], &outs[1], &outs[2]};
  NXR_CHECK(nk_alignmenttoroi_forward(context, desc, landmarks, x, descs, ys));
}

void AlignmentToRoiX86_ARM::reshape() {
  requireTensors(1, 3);
  parameterAs<AlignmentToRoiParameterBase>()->shapeTops(*bottoms[0], tops);
}

Executor* AlignmentToRoiX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 3);
  auto* p = parameterAs<AlignmentToRoiParameterBase>();
  auto* e = reuseOrMake<AlignmentToRoiExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->desc = p->desc();
  e->landmarks = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  for (int k = 0; k < 3; ++k) {
    e->outs[k] = tops[k]->desc();
    e->ys[k] = tops[k]->dataAs<float>();
  }
  return e;
}

}  // namespace hpc::nxrwrapper
