/*
 * Applies per-pixel kernels from bottom 1 to the image in bottom 0. reshape() gives the top the
 * image's shape, prepare() validates the settings and reports the scratch size, and
 * createExecutor() collects the pointers, the workspace among them, for the kernel call in run().
 */
#include "nxrwrapper/x86_arm/layers/localconv_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/localconv_base_param.h"

namespace hpc::nxrwrapper {

void LocalConvolutionBase::reshape() {
  requireTensors(2, 1);
  if (tops[0] == bottoms[0] || tops[0] == bottoms[1]) NXR_CHECK(kInvalidArguments);
  tops[0]->copyShape(*bottoms[0]);
}

void LocalConvolutionExecutorX86_ARM::run() {
  NXR_CHECK(nk_localconv_run(desc, image, x, kernels, w, workspace, y));
}

void LocalConvolutionX86_ARM::prepare() {
  requireTensors(2, 1);
  const NkLocalConvDesc& d = parameterAs<LocalConvolutionParameterBase>()->kernelDesc;
  uint64_t bytes = 0;
  // The first call sees only the image and yields the workspace size; the second brings in the
  // kernel tensor. workspaceSize is stored after both have passed, so a refusal leaves the old
  // value.
  NXR_CHECK(nk_localconv_prepare(d, bottoms[0]->desc(), &bytes));
  NXR_CHECK(nk_localconv_check(d, bottoms[0]->desc(), bottoms[1]->desc()));
  if (tops[0]->dataType() != kFloat32) NXR_CHECK(kNotImplemented);
  workspaceSize = bytes;
}

Executor* LocalConvolutionX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* p = parameterAs<LocalConvolutionParameterBase>();
  auto* e = reuseOrMake<LocalConvolutionExecutorX86_ARM>(current);
  e->kernelContext = p->kernelContext;
  e->desc = p->kernelDesc;
  e->image = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->kernels = bottoms[1]->desc();
  e->w = bottoms[1]->dataAs<float>();
  e->workspace = workspace;
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
