/*
 * Pools each region of interest on the CPU by passing a filled executor to the kernel. hook
 * obtains the index buffer, prepare sizes it and the workspace, and createExecutor copies the
 * pointers, so they must run in that order.
 */
#include "nxrwrapper/x86_arm/layers/roipooling_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/memory.h"
#include "nxrwrapper/parameters/roipooling_base_param.h"

namespace hpc::nxrwrapper {

void ROIPoolingExecutorX86_ARM::run() {
  NXR_CHECK(nk_roipooling_forward(context, &desc, features, x, rois, r, workspace, out, y, indices));
}

ROIPoolingX86_ARM::~ROIPoolingX86_ARM() { delete indexBuffer_; }

void ROIPoolingX86_ARM::hook() {
  // The null test keeps a repeated hook from losing the buffer that the destructor deletes.
  if (!indexBuffer_ && parameter) indexBuffer_ = parameter->createMemory(0);
}

void ROIPoolingX86_ARM::prepare() {
  requireTensors(2, 1);
  const uint64_t topCount = tops[0]->count();
  // In bytes: 1000 feature elements and 200 outputs of 4 bytes need 4 x 1200 = 4800, beside 800
  // for the indices.
  workspaceSize = elementSize(tops[0]->dataType()) * (bottoms[0]->count() + topCount);
  if (indexBuffer_) {
    indexBuffer_->noteSize(4 * topCount);
    indexBuffer_->reserve(4 * topCount);
  }
}

Executor* ROIPoolingX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* p = parameterAs<ROIPoolingParameterBase>();
  auto* e = reuseOrMake<ROIPoolingExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->desc = p->kernelDesc;
  e->features = bottoms[0]->desc();
  e->x = bottoms[0]->data();
  e->rois = roiDesc;
  e->r = bottoms[1]->data();
  e->out = tops[0]->desc();
  e->y = tops[0]->data();
  e->workspace = workspace;
  e->indices = indexBuffer_ ? static_cast<int32_t*>(indexBuffer_->data()) : nullptr;
  return e;
}

}  // namespace hpc::nxrwrapper
