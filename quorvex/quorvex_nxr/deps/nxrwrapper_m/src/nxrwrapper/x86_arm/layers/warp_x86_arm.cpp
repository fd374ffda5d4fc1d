/*
 * Warps images along flow fields on the CPU. For both layers reshape sets the top shapes and
 * refuses in-place use, prepare admits only float tensors, and createExecutor binds the pointers
 * that run passes to the kernel.
 */
#include "nxrwrapper/x86_arm/layers/warp_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/warp_base_param.h"
#include "nxrwrapper/x86_arm/layers/inplace_check_x86_arm.h"

namespace hpc::nxrwrapper {

void BackwardWarpExecutorX86_ARM::run() { NXR_CHECK(nk_backward_warp(desc, image, flow, out)); }

void ForwardWarpExecutorX86_ARM::run() {
  NXR_CHECK(nk_forward_warp(desc, a, flowA, b, flowB, out, weight, workspace));
}

void WarpBase::requireFloat() const {
  for (const auto* list : {&bottoms, &tops})
    for (const Tensor* t : *list)
      if (t->dataType() != kFloat32) {
        NXR_LOG_ERR("Warp layers compute on 32-bit float only, not type %d.\n", t->dataType());
        // The code differs from the kNotSupported that sibling layers use for a wrong type.
        NXR_CHECK(kNotImplemented);
      }
}

void BackwardWarpX86_ARM::reshape() {
  shapeBackwardWarp(bottoms, tops);
  refuseInPlace(*this);
}

void BackwardWarpX86_ARM::prepare() { requireFloat(); }

Executor* BackwardWarpX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* e = reuseOrMake<BackwardWarpExecutorX86_ARM>(current);
  // The kernel receives this one descriptor for image, flow and output alike, so their shapes must
  // already agree.
  e->desc = bottoms[0]->desc();
  e->image = bottoms[0]->dataAs<const float>();
  e->flow = bottoms[1]->dataAs<const float>();
  e->out = tops[0]->dataAs<float>();
  return e;
}

void ForwardWarpX86_ARM::reshape() {
  shapeForwardWarp(bottoms, tops);
  refuseInPlace(*this);
}

void ForwardWarpX86_ARM::prepare() {
  requireFloat();
  uint64_t bytes;
  // Two floats per element of bottom 0: 60 elements need 480 bytes. A product beyond 64 bits is
  // refused instead of wrapping to a small workspace.
  if (__builtin_mul_overflow(bottoms[0]->count(), uint64_t(2 * sizeof(float)), &bytes)) NXR_CHECK(kInvalidArguments);
  workspaceSize = bytes;
}

Executor* ForwardWarpX86_ARM::createExecutor(Executor* current) {
  requireTensors(4, 2);
  auto* e = reuseOrMake<ForwardWarpExecutorX86_ARM>(current);
  e->desc = bottoms[0]->desc();
  e->a = bottoms[0]->dataAs<const float>();
  e->flowA = bottoms[1]->dataAs<const float>();
  e->b = bottoms[2]->dataAs<const float>();
  e->flowB = bottoms[3]->dataAs<const float>();
  e->out = tops[0]->dataAs<float>();
  e->weight = tops[1]->dataAs<float>();
  // Valid only once the workspace sized in prepare has been allocated.
  e->workspace = static_cast<float*>(workspace);
  return e;
}

}  // namespace hpc::nxrwrapper
