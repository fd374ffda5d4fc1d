/*
 * Runs a recurrent layer through the SLLSTM or SLGRNN kernel, both fed by the same kind of
 * argument block. args() builds that block from the bottoms, the parameter's weights and the top;
 * reshape uses it for validation, and createExecutor builds it afresh so that the run sees the
 * current data pointers and workspace. prepare has to set workspaceSize before that workspace can
 * be provided.
 */
#include "nxrwrapper/x86_arm/layers/recurrent_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/parameters/recurrent_base_param.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/inplace_check_x86_arm.h"

namespace hpc::nxrwrapper {

void SllstmExecutorX86_ARM::run() { NXR_CHECK(nk_sllstm_run(args)); }
void SlgrnnExecutorX86_ARM::run() { NXR_CHECK(nk_slgrnn_run(args)); }

// Optional inputs are positional: bottom 1 is the continuation, bottom 2 the static input, so a
// static input needs a continuation input before it. With two bottoms, stat and ws both stay null,
// as do their data pointers.
NkRecurrentArgs RecurrentX86_ARM::args() const {
  auto* p = parameterAs<RecurrentParameterBase>();
  NkRecurrentArgs a;
  auto bind = [](const Tensor* t, const Tensor** tensor, const void** data) {
    *tensor = t;
    *data = t ? t->data() : nullptr;
  };
  bind(bottoms[0], &a.x, &a.xData);
  bind(bottoms.size() >= 2 ? bottoms[1] : nullptr, &a.cont, &a.contData);
  bind(bottoms.size() >= 3 ? bottoms[2] : nullptr, &a.stat, &a.statData);
  bind(&p->wh, &a.wh, &a.whData);
  bind(&p->bias, &a.bias, &a.biasData);
  bind(&p->wx, &a.wx, &a.wxData);
  bind(a.stat ? &p->ws : nullptr, &a.ws, &a.wsData);
  a.top = tops[0];
  a.topData = tops[0]->data();
  a.workspace = workspace;
  return a;
}

void RecurrentX86_ARM::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<RecurrentParameterBase>();
  refuseInPlace(*this);
  uint64_t dims[4];
  NXR_CHECK(nk_sllstm_shape(p->numOutput, bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  // Both types check here: a reshaped input that no longer fits the weights must not reach the run.
  NXR_CHECK(nk_recurrent_check(p->gates, p->numOutput, args()));
}

void RecurrentX86_ARM::prepare() {
  requireTensors(1, 1);
  auto* p = parameterAs<RecurrentParameterBase>();
  const int32_t type = bottoms[0]->dataType();
  if (type != kFloat32 && type != kFloat64) NXR_CHECK(kNotSupported);
  uint64_t bytes = 0;
  // The context's thread count is an input to the size, along with both tensors, so prepare has to
  // be repeated when one of these changes.
  NXR_CHECK(nk_recurrent_workspace(p->gates, nk_context_threads(p->kernelContext), bottoms[0], tops[0], &bytes));
  workspaceSize = bytes;
}

Executor* SllstmX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = reuseOrMake<SllstmExecutorX86_ARM>(current);
  e->args = args();
  return e;
}

Executor* SlgrnnX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = reuseOrMake<SlgrnnExecutorX86_ARM>(current);
  e->args = args();
  return e;
}

}  // namespace hpc::nxrwrapper
