/*
 * Pools to a fixed output size by deriving a window from the input and then using the ordinary
 * pooling kernel. Reshape stores that window in record_, and createExecutor translates it into the
 * kernel's description, so reshape must run first and again whenever the input size changes.
 */
#include "nxrwrapper/x86_arm/layers/poolingspecific_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/inplace_check_x86_arm.h"
#include "nxrwrapper/x86_arm/parameters/poolingspecific_x86_arm_param.h"

namespace hpc::nxrwrapper {

void PoolingSpecificExecutorX86_ARM::run() {
  // Descriptors are read from the tensors at run time, so both must outlive the executor. No
  // context and no mask are passed.
  NXR_CHECK(nk_pooling_forward(nullptr, &desc, in->desc(), x, out->desc(), y, nullptr));
}

void PoolingSpecificX86_ARM::reshape() {
  requireTensors(1, 1);
  // Must precede the shaping, which would otherwise alter the input's own extents.
  refuseInPlace(*this);
  auto* p = parameterAs<PoolingSpecificParameterX86_ARM>();
  shapePoolingSpecific(&record_, p->mode, p->spe_w, p->spe_h, *bottoms[0], tops[0]);
}

void PoolingSpecificX86_ARM::prepare() {
  requireTensors(1, 1);
  if (bottoms[0]->dataType() != kFloat32 || tops[0]->dataType() != kFloat32) {
    NXR_LOG_ERR("PoolingSpecific computes on 32-bit float only.\n");
    NXR_CHECK(kNotSupported);
  }
}

Executor* PoolingSpecificX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  const NkPoolingSpecificDesc& r = record_;
  auto* e = reuseOrMake<PoolingSpecificExecutorX86_ARM>(current);
  // The record's mode 1 averages over the padded window, as the engine's pooling does.
  NXR_CHECK(nk_pooling_desc_set(&e->desc, r.mode == 1 ? 1 : 0, r.kernel_h, r.kernel_w, r.pad_h, r.pad_w, r.stride_h,
                                r.stride_w, true));
  e->in = bottoms[0];
  e->out = tops[0];
  e->x = bottoms[0]->dataAs<const float>();
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
