/*
 * Connects two region layers to their kernels: pooling of features over regions, and a transform
 * of points against rectangles. In both, the base class shapes the top through the parameter
 * object, prepare refuses tensors that are not 32-bit float, and createExecutor records
 * descriptors or sizes with raw pointers for run. prepare has to pass first, because
 * createExecutor takes the data as float with no type test of its own.
 */
#include "nxrwrapper/x86_arm/layers/roipod_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/roipod_base_param.h"

namespace hpc::nxrwrapper {

namespace {

void requireFloat(const Layer& l) {
  for (const Tensor* t : {l.bottoms[0], l.bottoms[1], l.tops[0]})
    if (t->dataType() != kFloat32) NXR_CHECK(kNotSupported);
}

}  // namespace

void ROIAlignPoolingPodBase::reshape() {
  requireTensors(2, 1);
  parameterAs<ROIAlignPoolingPodParameterX86_ARM>()->shapeTop(*bottoms[0], *bottoms[1], tops[0], false);
}

void ROIAlignPoolingPodExecutorX86_ARM::run() {
  NXR_CHECK(nk_roialignpod_forward(desc, features, x, rois, r, out, y));
}

void ROIAlignPoolingPodX86_ARM::prepare() {
  requireTensors(2, 1);
  requireFloat(*this);
}

Executor* ROIAlignPoolingPodX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* e = reuseOrMake<ROIAlignPoolingPodExecutorX86_ARM>(current);
  e->desc = parameterAs<ROIAlignPoolingPodParameterX86_ARM>()->desc();
  e->features = bottoms[0]->desc();
  e->x = bottoms[0]->dataAs<float>();
  e->rois = bottoms[1]->desc();
  e->r = bottoms[1]->dataAs<float>();
  e->out = tops[0]->desc();
  e->y = tops[0]->dataAs<float>();
  return e;
}

void ROITransformBase::reshape() {
  requireTensors(2, 1);
  parameterAs<ROITransformParameterX86_ARM>()->shapeTop(*bottoms[0], *bottoms[1], tops[0]);
}

void ROITransformExecutorX86_ARM::run() {
  nk_roitransform_forward(n, k, pooledW, pooledH, points, rects, rectStride, out);
}

void ROITransformX86_ARM::prepare() {
  requireTensors(2, 1);
  requireFloat(*this);
}

Executor* ROITransformX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* p = parameterAs<ROITransformParameterX86_ARM>();
  auto* e = reuseOrMake<ROITransformExecutorX86_ARM>(current);
  e->n = bottoms[0]->batch();
  // A point takes two channels, so 8 channels give k = 4; the integer division drops an odd last
  // channel.
  e->k = bottoms[0]->channels() / 2;
  e->pooledW = p->roi_pooled_w;
  e->pooledH = p->roi_pooled_h;
  e->points = bottoms[0]->dataAs<float>();
  e->rects = bottoms[1]->dataAs<float>();
  // Number of floats from one batch entry of bottom 1 to the next: (R, 5, 1, 1) gives 5.
  e->rectStride = bottoms[1]->channels() * bottoms[1]->height() * bottoms[1]->width();
  e->out = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
