/*
 * Computes three one-input functions and the scaled sum of Axpy, element by element on 32-bit
 * float. Prepare checks types and shapes, createExecutor copies descriptors and pointers, and run
 * hands them to one kernel. The one-input layers share unaryExecutor for this, while Axpy fills
 * its own executor with four tensors.
 */
#include "nxrwrapper/x86_arm/layers/pointwise_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_pointwise.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/parameters/pointwise_base_param.h"

namespace hpc::nxrwrapper {
namespace {

// Only 32-bit float is computed; anything else would leave the top unwritten.
void requireFloat(const Layer& layer) {
  for (const Tensor* t : layer.bottoms)
    if (t->dataType() != kFloat32) NXR_CHECK(kNotSupported);
  for (const Tensor* t : layer.tops)
    if (t->dataType() != kFloat32) NXR_CHECK(kNotSupported);
}

// E needs the members context, in, x, out and y. Whatever else E has is left as a reused executor
// last held it, so the caller must set it afterwards.
template <typename E>
E* unaryExecutor(const Layer& layer, Executor* current, const void* context) {
  auto* e = reuseOrMake<E>(current);
  e->context = context;
  e->in = layer.bottoms[0]->desc();
  e->x = layer.bottoms[0]->template dataAs<float>();
  e->out = layer.tops[0]->desc();
  e->y = layer.tops[0]->template dataAs<float>();
  return e;
}

}  // namespace

void ReLU6ExecutorX86_ARM::run() {
  // Returns without touching y, so the top must already hold the clamped values by the time this
  // step is reached.
  if (absorbed) return;
  NXR_CHECK(nk_relu6_run(context, in, x, slope, out, y));
}

void HSwishExecutorX86_ARM::run() { NXR_CHECK(nk_hswish_run(context, in, x, out, y)); }

void AbsExecutorX86_ARM::run() { NXR_CHECK(nk_abs_run(context, in, x, out, y)); }

void AxpyExecutorX86_ARM::run() { NXR_CHECK(nk_axpy_run(context, ad, a, xd, x, yd, y, outd, out)); }

void ReLU6X86_ARM::prepare() {
  requireTensors(1, 1);
  requireFloat(*this);
}

Executor* ReLU6X86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<ReLU6ParameterBase>();
  auto* e = unaryExecutor<ReLU6ExecutorX86_ARM>(*this, current, p->kernelContext);
  // Only a tensor of exactly one value counts as a slope; with an empty one the kernel gets null.
  e->slope = p->slopeTensor.count() == 1 ? p->slopeTensor.dataAs<float>() : nullptr;
  // A reused executor may still carry true from an earlier network setup, which would make run
  // skip the work.
  e->absorbed = false;
  return e;
}

void HSwishX86_ARM::prepare() {
  requireTensors(1, 1);
  requireFloat(*this);
}

Executor* HSwishX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  // Nothing but the context is needed from the parameter, so its concrete type is not asked for.
  if (!parameter) NXR_CHECK(kInvalidArguments);
  return unaryExecutor<HSwishExecutorX86_ARM>(*this, current, parameter->kernelContext);
}

void AbsX86_ARM::prepare() {
  requireTensors(1, 1);
  if (!parameter) NXR_CHECK(kInvalidArguments);
  // The kernel's own check of the two descriptors comes first, so its status is the one reported
  // when the element type is wrong as well.
  NXR_CHECK(nk_abs_prepare(parameter->kernelContext, &bottoms[0]->desc(), &tops[0]->desc()));
  requireFloat(*this);
}

Executor* AbsX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  if (!parameter) NXR_CHECK(kInvalidArguments);
  return unaryExecutor<AbsExecutorX86_ARM>(*this, current, parameter->kernelContext);
}

void AxpyX86_ARM::reshape() {
  requireTensors(3, 1);
  // When the top is bottom 1 itself it already has the right shape.
  if (tops[0] != bottoms[1]) tops[0]->copyShape(*bottoms[1]);
}

void AxpyX86_ARM::prepare() {
  requireTensors(3, 1);
  requireFloat(*this);
  const Tensor &a = *bottoms[0], &x = *bottoms[1], &y = *bottoms[2];
  // One factor per plane: with x of (2, 3, 4, 5), a must be (2, 3, 1, 1), its 6 values each
  // scaling 20 elements.
  bool fits = a.batch() == x.batch() && a.channels() == x.channels() && a.height() == 1 && a.width() == 1 &&
              y.count() == x.count();
  // The loop compares the first four extents; the equal counts required above also cover axes
  // beyond them.
  for (int i = 0; i < 4; ++i) fits = fits && y.dim(i) == x.dim(i);
  if (!fits) {
    NXR_LOG_ERR("Axpy needs factors of (N, C, 1, 1) and two inputs of one shape.\n");
    NXR_CHECK(kMismatchedDimensions);
  }
}

Executor* AxpyX86_ARM::createExecutor(Executor* current) {
  requireTensors(3, 1);
  if (!parameter) NXR_CHECK(kInvalidArguments);
  auto* e = reuseOrMake<AxpyExecutorX86_ARM>(current);
  e->context = parameter->kernelContext;
  // The bottoms are taken by position: factors, scaled input, added input. Swapping the last two
  // would scale the wrong one.
  e->ad = bottoms[0]->desc();
  e->a = bottoms[0]->dataAs<float>();
  e->xd = bottoms[1]->desc();
  e->x = bottoms[1]->dataAs<float>();
  e->yd = bottoms[2]->desc();
  e->y = bottoms[2]->dataAs<float>();
  e->outd = tops[0]->desc();
  e->out = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
