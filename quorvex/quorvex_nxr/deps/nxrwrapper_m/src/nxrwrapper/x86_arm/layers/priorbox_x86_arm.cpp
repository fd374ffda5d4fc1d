/*
 * Generates prior boxes from the sizes of a feature map (bottom 0) and an image (bottom 1);
 * neither tensor's values are read. Reshape asks the kernel for the top's shape, prepare checks it
 * again with the extents, and the executor carries only sizes, the element type and the output
 * pointer.
 */
#include "nxrwrapper/x86_arm/layers/priorbox_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_priorbox.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/parameters/priorbox_x86_arm_param.h"

namespace hpc::nxrwrapper {

void PriorBoxExecutorX86_ARM::run() {
  NXR_CHECK(nk_priorbox_forward(desc, featureH, featureW, imageH, imageW, dataType, y));
}

void PriorBoxX86_ARM::reshape() {
  requireTensors(2, 1);
  auto* p = parameterAs<PriorBoxParameterX86_ARM>();
  uint64_t count = 4, dims[4] = {1, 1, 1, 1};
  // Fills both count and dims, which replace the starting values of four axes of 1.
  NXR_CHECK(nk_priorbox_shape(p->kernelDesc, &bottoms[0]->desc(), &bottoms[1]->desc(), &count, dims));
  NXR_CHECK(tops[0]->setShapeTyped(tops[0]->dataType(), int(count), dims));
  // Needs the top's descriptor, so it can only follow the shaping.
  NXR_CHECK(nk_priorbox_check(p->kernelDesc, &bottoms[0]->desc(), &bottoms[1]->desc(), tops[0]->desc()));
}

// Empty extents are refused here and not in reshape. The last test asks for two rows: a width of
// 80 needs exactly 160 values.
void PriorBoxX86_ARM::prepare() {
  requireTensors(2, 1);
  auto* p = parameterAs<PriorBoxParameterX86_ARM>();
  const Tensor& f = *bottoms[0];
  const Tensor& img = *bottoms[1];
  if (!f.height() || !f.width() || !img.height() || !img.width()) NXR_CHECK(kInvalidArguments);
  NXR_CHECK(nk_priorbox_check(p->kernelDesc, &f.desc(), &img.desc(), tops[0]->desc()));
  // The run writes both rows; the top must hold exactly that many values.
  if (tops[0]->count() != tops[0]->width() * 2) NXR_CHECK(kInvalidArguments);
}

Executor* PriorBoxX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* p = parameterAs<PriorBoxParameterX86_ARM>();
  auto* e = reuseOrMake<PriorBoxExecutorX86_ARM>(current);
  e->desc = p->kernelDesc;
  e->featureH = bottoms[0]->height();
  e->featureW = bottoms[0]->width();
  e->imageH = bottoms[1]->height();
  e->imageW = bottoms[1]->width();
  // The output pointer is untyped, so the kernel learns from this how to write each value.
  e->dataType = tops[0]->dataType();
  e->y = tops[0]->data();
  return e;
}

}  // namespace hpc::nxrwrapper
