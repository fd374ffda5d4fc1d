/*
 * Connects the matching layers to their kernels. Correlation1D and Correlation2d take the same
 * path: the parameter shapes the top, prepare() checks the types, createExecutor() records
 * descriptors and pointers, and run() passes them to one kernel call. Correlation1D also sizes a
 * workspace in prepare(), and its executor picks up the pointer afterwards. Correlation and
 * BTCostVolume shape their top in the same way but go no further than prepare().
 */
#include "nxrwrapper/x86_arm/layers/correlation_x86_arm.h"

#include <cstdio>

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/correlation_base_param.h"

namespace hpc::nxrwrapper {

void Correlation1DExecutorX86_ARM::run() { NXR_CHECK(nk_correlation1d_run(desc, in, a, b, workspace, out, y)); }

void Correlation1DX86_ARM::reshape() {
  requireTensors(2, 1);
  parameterAs<Correlation1DParameterBase>()->shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

void Correlation1DX86_ARM::prepare() {
  requireTensors(2, 1);
  auto* p = parameterAs<Correlation1DParameterBase>();
  if (bottoms[0]->dataType() != kFloat32 || bottoms[1]->dataType() != kFloat32) NXR_CHECK(kNotImplemented);
  // The size is worked out from the settings and bottom 0 alone; bottom 1 takes part here only in
  // the type check.
  workspaceSize = nk_correlation1d_workspace(p->kernelDesc, bottoms[0]->desc());
  // Zero bytes is a valid answer only for an empty bottom 0. With elements present it means the
  // kernel refused, so it becomes an error.
  if (workspaceSize == 0 && bottoms[0]->count() != 0) NXR_CHECK(kInvalidArguments);
}

Executor* Correlation1DX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* e = reuseOrMake<Correlation1DExecutorX86_ARM>(current);
  e->desc = parameterAs<Correlation1DParameterBase>()->kernelDesc;
  e->in = bottoms[0]->desc();
  e->a = bottoms[0]->dataAs<float>();
  e->b = bottoms[1]->dataAs<float>();
  e->workspace = workspace;
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  return e;
}

void Correlation2dExecutorX86_ARM::run() { NXR_CHECK(nk_correlation2d_run(search, s, templ, t, groups, out, y)); }

void Correlation2dX86_ARM::reshape() {
  requireTensors(2, 1);
  parameterAs<Correlation2dParameterX86_ARM>()->shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

void Correlation2dX86_ARM::prepare() {
  requireTensors(2, 1);
  parameterAs<Correlation2dParameterX86_ARM>();
  if (bottoms[0]->dataType() != kFloat32 || bottoms[1]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
}

Executor* Correlation2dX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* e = reuseOrMake<Correlation2dExecutorX86_ARM>(current);
  e->groups = parameterAs<Correlation2dParameterX86_ARM>()->groups;
  // Bottom 0 is the template and bottom 1 the search side, while the kernel call in run() takes
  // the search side first.
  e->templ = bottoms[0]->desc();
  e->t = bottoms[0]->dataAs<float>();
  e->search = bottoms[1]->desc();
  e->s = bottoms[1]->dataAs<float>();
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  return e;
}

void CorrelationX86_ARM::reshape() {
  requireTensors(1, 1);
  parameterAs<CorrelationParameterBase>()->shapeTop(*bottoms[0], tops[0]);
}

void CorrelationX86_ARM::prepare() {
  logText(stderr, "Correlation X86 NOT-IMPLEMENTED\n");
  UnsupportedLayerX86_ARM::prepare();
}

void BTCostVolumeX86_ARM::reshape() {
  requireTensors(1, 1);
  parameterAs<BTCostVolumeParameterBase>()->shapeTop(*bottoms[0], tops[0]);
}

void BTCostVolumeX86_ARM::prepare() {
  logText(stderr, "BTCostVolumeX86 NOT-IMPLEMENTED.\n");
  UnsupportedLayerX86_ARM::prepare();
}

}  // namespace hpc::nxrwrapper
