#include "nxrwrapper/x86_arm/layers/detectionoutput_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_detectionoutput.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/parameters/detectionoutput_x86_arm_param.h"

namespace hpc::nxrwrapper {

namespace {

// a x b, or false when the product does not fit.
bool mul(uint64_t a, uint64_t b, uint64_t* out) { return !__builtin_mul_overflow(a, b, out); }

}  // namespace

void DetectionOutputExecutorX86_ARM::run() {
  NXR_CHECK(nk_detectionoutput_forward(desc, images, priors, dataType, offsets, scores, priorRows, rows, y, &found));
  // Only the extent carries the count: the element count, byte size and strides keep describing the table
  // the buffer holds, so a count above one does not make readers walk rows that were never allocated.
  if (top) top->desc().dims[2] = found;
}

void DetectionOutputX86_ARM::reshape() {
  requireTensors(3, 1);
  NXR_CHECK(tops[0]->setShape(kDetectionValues, kDetectionRows, 1, 1));
}

void DetectionOutputX86_ARM::prepare() {
  requireTensors(3, 1);
  auto* p = parameterAs<DetectionOutputParameterX86_ARM>();
  NXR_CHECK(nk_detectionoutput_check(p->kernelDesc));
  const Tensor& loc = *bottoms[0];
  const Tensor& conf = *bottoms[1];
  const Tensor& prior = *bottoms[2];
  const Tensor& top = *tops[0];
  if (prior.height() != 2 || prior.width() % 4 != 0 || prior.count() != prior.width() * 2 ||
      top.width() != kDetectionValues || top.count() != top.width() * top.height())
    NXR_CHECK(kInvalidArguments);
  const int32_t type = top.dataType();
  if ((type != kFloat32 && type != kFloat64) || loc.dataType() != type || conf.dataType() != type ||
      prior.dataType() != type)
    NXR_CHECK(kNotSupported);
  images_ = loc.batch();
  priors_ = prior.width() / 4;
  uint64_t locCount = 0, confCount = 0;
  if (!mul(images_, priors_, &locCount) || !mul(locCount, 4, &locCount) || loc.count() != locCount ||
      !mul(images_, priors_, &confCount) || !mul(confCount, p->kernelDesc->numClasses, &confCount) ||
      conf.count() != confCount)
    NXR_CHECK(kInvalidArguments);
}

Executor* DetectionOutputX86_ARM::createExecutor(Executor* current) {
  requireTensors(3, 1);
  auto* p = parameterAs<DetectionOutputParameterX86_ARM>();
  auto* e = reuseOrMake<DetectionOutputExecutorX86_ARM>(current);
  e->desc = p->kernelDesc;
  e->images = images_;
  e->priors = priors_;
  e->rows = tops[0]->height();
  e->dataType = tops[0]->dataType();
  e->offsets = bottoms[0]->data();
  e->scores = bottoms[1]->data();
  e->priorRows = bottoms[2]->data();
  e->y = tops[0]->data();
  e->top = tops[0];
  return e;
}

}  // namespace hpc::nxrwrapper
