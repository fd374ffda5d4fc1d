/*
 * Max-pools bilinear samples of the features over regions, by one nk_roialignpooling_forward call
 * on an argument block. reshape rejects short region rows before it shapes the top; createExecutor
 * checks element types, then fills the block with extents, the scale and raw pointers, so it has
 * to run again when one of them changes.
 */
#include "nxrwrapper/x86_arm/layers/roialignpooling_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/parameters/roialignpooling_x86_arm_param.h"

namespace hpc::nxrwrapper {

void ROIAlignPoolingExecutorX86_ARM::run() { NXR_CHECK(nk_roialignpooling_forward(args)); }

void ROIAlignPoolingX86_ARM::reshape() {
  requireTensors(2, 1);
  auto* p = parameterAs<ROIAlignPoolingParameterX86_ARM>();
  const std::size_t rowLength = bottoms[1]->channels();
  if (rowLength != 5) NXR_LOG_ERR("The channels of roi must be 5, but actually it is %zu\n", rowLength);
  // Rows longer than five are logged yet accepted here; with 7 values per row, rowLength 7 reaches
  // the kernel through the argument block.
  if (rowLength < 5) NXR_CHECK(kInvalidArguments);
  p->shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

Executor* ROIAlignPoolingX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* p = parameterAs<ROIAlignPoolingParameterX86_ARM>();
  if (bottoms[0]->dataType() != kFloat32 || tops[0]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
  auto* e = reuseOrMake<ROIAlignPoolingExecutorX86_ARM>(current);
  NkROIAlignPoolingArgs& a = e->args;
  a.topCount = tops[0]->count();
  a.x = bottoms[0]->dataAs<float>();
  a.spatialScale = p->spatial_scale;
  a.channels = bottoms[0]->channels();
  a.height = bottoms[0]->height();
  a.width = bottoms[0]->width();
  a.pooledH = p->pooled_h;
  a.pooledW = p->pooled_w;
  a.rois = bottoms[1]->dataAs<float>();
  a.y = tops[0]->dataAs<float>();
  a.rowLength = bottoms[1]->channels();
  a.sampleNum = p->sample_num;
  a.batches = bottoms[0]->batch();
  return e;
}

}  // namespace hpc::nxrwrapper
