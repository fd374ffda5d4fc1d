/*
 * Averages position-sensitive feature channels over the regions of bottom 1, with the numeric work
 * done by nk_psroi_forward. reshape shapes the top, fills roiView_ and checks row length and
 * channel count; prepare sizes the workspace from the shaped top; createExecutor then copies
 * roiView_ and the workspace pointer, so it has to follow both.
 */
#include "nxrwrapper/x86_arm/layers/psroipooling_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/psroipooling_base_param.h"

namespace hpc::nxrwrapper {

void PSROIPoolingExecutorX86_ARM::run() {
  NXR_CHECK(nk_psroi_forward(desc, groupSize, in, x, rois, r, out, y, workspace));
}

void PSROIPoolingX86_ARM::reshape() {
  requireTensors(2, 1);
  auto* p = parameterAs<PSROIPoolingParameterBase>();
  p->shapeTop(*bottoms[0], *bottoms[1], tops[0], &roiView_);
  if (bottoms[1]->channels() < 5) {
    NXR_LOG_ERR("PSROIPooling: a region row holds %zu values, at least 5 are needed.\n",
                std::size_t(bottoms[1]->channels()));
    NXR_CHECK(kInvalidArguments);
  }
  // The casts widen the factors so that the product is formed in 64 bits; output_dim 21 with
  // group_size 7 needs 21 x 49 = 1029 channels.
  const uint64_t needed = uint64_t(p->output_dim) * uint64_t(p->group_size) * uint64_t(p->group_size);
  if (bottoms[0]->channels() < needed) {
    NXR_LOG_ERR("PSROIPooling: the input has %zu channels, %zu are needed.\n", std::size_t(bottoms[0]->channels()),
                std::size_t(needed));
    NXR_CHECK(kMismatchedDimensions);
  }
}

void PSROIPoolingX86_ARM::prepare() {
  workspaceSize = nk_psroi_workspace_size(parameterAs<PSROIPoolingParameterBase>()->kernelDesc, tops[0]->desc());
}

Executor* PSROIPoolingX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* p = parameterAs<PSROIPoolingParameterBase>();
  auto* e = reuseOrMake<PSROIPoolingExecutorX86_ARM>(current);
  e->desc = p->kernelDesc;
  e->groupSize = p->group_size;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->rois = roiView_;
  e->r = bottoms[1]->dataAs<float>();
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  e->workspace = workspace;
  return e;
}

}  // namespace hpc::nxrwrapper
