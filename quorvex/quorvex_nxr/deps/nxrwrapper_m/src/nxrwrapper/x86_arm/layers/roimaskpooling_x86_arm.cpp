/*
 * Max-pools regions that may be halved or have their centre masked out, handing the work to
 * nk_roimaskpooling_forward. reshape checks the region rows and shapes the top; createExecutor
 * requires 32-bit float features and top, then gathers extents, scales and raw pointers into the
 * argument block that run passes on.
 */
#include "nxrwrapper/x86_arm/layers/roimaskpooling_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/parameters/roimaskpooling_x86_arm_param.h"

namespace hpc::nxrwrapper {

void ROIMaskPoolingExecutorX86_ARM::run() { NXR_CHECK(nk_roimaskpooling_forward(args)); }

void ROIMaskPoolingX86_ARM::reshape() {
  requireTensors(2, 1);
  auto* p = parameterAs<ROIMaskPoolingParameterX86_ARM>();
  // The region row length is the product of the region list's three inner dims.
  const uint64_t rowLength = bottoms[1]->channels() * bottoms[1]->height() * bottoms[1]->width();
  // A (R, 5, 1, 1) list and a (R, 1, 5, 1) list both give 5 and pass.
  if (rowLength < 5) {
    NXR_LOG_ERR("ROIMaskPooling: a region row holds %zu values, at least 5 are needed.\n", std::size_t(rowLength));
    NXR_CHECK(kInvalidArguments);
  }
  p->shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

Executor* ROIMaskPoolingX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* p = parameterAs<ROIMaskPoolingParameterX86_ARM>();
  if (bottoms[0]->dataType() != kFloat32 || tops[0]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
  auto* e = reuseOrMake<ROIMaskPoolingExecutorX86_ARM>(current);
  NkROIMaskPoolingArgs& a = e->args;
  a.regions = bottoms[1]->batch();
  a.x = bottoms[0]->dataAs<float>();
  a.spatialScale = p->spatial_scale;
  a.roiScale = p->roi_scale;
  a.maskScale = p->mask_scale;
  a.halfPart = p->half_part;
  a.channels = bottoms[0]->channels();
  a.height = bottoms[0]->height();
  a.width = bottoms[0]->width();
  a.pooledH = p->pooled_h;
  a.pooledW = p->pooled_w;
  a.rois = bottoms[1]->dataAs<float>();
  a.y = tops[0]->dataAs<float>();
  // Has to be the same product as the one reshape checks, since that check is what guarantees five
  // values per row.
  a.rowLength = bottoms[1]->channels() * bottoms[1]->height() * bottoms[1]->width();
  a.batches = bottoms[0]->batch();
  return e;
}

}  // namespace hpc::nxrwrapper
