/*
 * Moves values between CPU tensors in two phases: reshape sizes the tops from bottom 0 and the
 * layer's parameter, and createExecutor gathers descriptors, data pointers and settings into an
 * executor whose run makes one kernel call. The single-output layers share MoveExecutorX86_ARM and
 * differ in the small function they store in it; slicing has its own executor because its number
 * of tops varies. The executor holds copies of the descriptors, so after a shape change
 * createExecutor has to come again before run.
 */
#include "nxrwrapper/x86_arm/layers/movement_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_movement.h"
#include "nxrwrapper/parameters/movement_base_param.h"

namespace hpc::nxrwrapper {
namespace {

// Keeps the top's own element type, so only its shape changes, always to four axes.
void setTop(Tensor* top, const Dims4& d) { top->setShapeTyped(top->dataType(), 4, d.data()); }

// In place means here that top 0 and bottom 0 are the same Tensor object. A reordering kernel
// would then overwrite values it has yet to read, and setTop would change the bottom's shape too,
// so callers refuse before they touch the top.
void refuseInPlace(const Layer& l) {
  if (l.tops[0] == l.bottoms[0]) {
    NXR_LOG_ERR("This layer cannot run in place: %s\n", l.tops[0]->name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
}

}  // namespace

// The kernel pointer must have been set by refill; a non-zero status from it becomes a
// check_error.
void MoveExecutorX86_ARM::run() { NXR_CHECK(kernel(*this)); }

// The kernel wants an array of descriptor pointers, so one is built from outs on each run; outs
// must not change during the call. Entry i of outs and of ys describe the same top.
void SliceExecutorX86_ARM::run() {
  std::vector<const TensorDesc*> descs;
  for (const TensorDesc& d : outs) descs.push_back(&d);
  NXR_CHECK(nk_slice_forward(context, axis, in, x, descs.size(), descs.data(), ys.data()));
}

void SliceX86_ARM::reshape() {
  requireTensors(1, 1);
  // There must be one shape per top, since the loop below indexes both by i.
  auto shapes = parameterAs<SliceParameterBase>()->outputShapes(*bottoms[0], tops);
  for (std::size_t i = 0; i < tops.size(); ++i) setTop(tops[i], shapes[i]);
}

Executor* SliceX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<SliceParameterBase>();
  auto* e = reuseOrMake<SliceExecutorX86_ARM>(current);
  e->context = p->kernelContext;
  e->axis = p->axis;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->data();
  // A reused executor still lists the tops of its last fill; without clearing, run would pass
  // those old entries as well.
  e->outs.clear();
  e->ys.clear();
  for (const Tensor* t : tops) {
    e->outs.push_back(t->desc());
    e->ys.push_back(t->data());
  }
  return e;
}

// Fills what all single-output movers have in common. It leaves order and factor alone, so a
// reused executor keeps their old values until the caller sets them after this returns.
MoveExecutorX86_ARM* MoveLayerX86_ARM::refill(Executor* current, MoveExecutorX86_ARM::Kernel kernel) {
  requireTensors(1, 1);
  // The context is read through the base parameter below, so a missing one must stop here.
  if (!parameter) NXR_CHECK(kInvalidArguments);
  auto* e = reuseOrMake<MoveExecutorX86_ARM>(current);
  e->kernel = kernel;
  e->context = parameter->kernelContext;
  e->in = bottoms[0]->desc();
  e->x = bottoms[0]->data();
  e->out = tops[0]->desc();
  e->y = tops[0]->data();
  return e;
}

void PermuteX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  setTop(tops[0], parameterAs<PermuteParameterBase>()->outputShape(*bottoms[0]));
}

Executor* PermuteX86_ARM::createExecutor(Executor* current) {
  auto* p = parameterAs<PermuteParameterBase>();
  // A lambda can become a plain Kernel pointer only if it captures nothing, so the axis order
  // travels in the executor and not in the lambda.
  auto* e = refill(current, [](const MoveExecutorX86_ARM& m) {
    return nk_permute_forward(m.context, m.order, m.in, m.x, m.out, m.y);
  });
  for (int i = 0; i < 4; ++i) e->order[i] = p->order[i];
  return e;
}

void CropX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  setTop(tops[0], parameterAs<CropParameterBase>()->outputShape(*bottoms[0]));
}

Executor* CropX86_ARM::createExecutor(Executor* current) {
  // The result is not used: cropping passes no setting to the kernel beyond the two descriptors,
  // and refill reads the context itself.
  parameterAs<CropParameterBase>();
  return refill(current, [](const MoveExecutorX86_ARM& m) { return nk_crop_forward(m.context, m.in, m.x, m.out, m.y); });
}

void ChannelShuffleX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  setTop(tops[0], parameterAs<ChannelShuffleParameterBase>()->outputShape(*bottoms[0]));
}

Executor* ChannelShuffleX86_ARM::createExecutor(Executor* current) {
  auto* p = parameterAs<ChannelShuffleParameterBase>();
  auto* e = refill(current, [](const MoveExecutorX86_ARM& m) {
    return nk_channel_shuffle_forward(m.context, m.factor, m.in, m.x, m.out, m.y);
  });
  // The same field carries the group count here and the scale in NNUpsample; each kernel function
  // reads it in its own sense.
  e->factor = p->group;
  return e;
}

void NNUpsampleX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  setTop(tops[0], parameterAs<NNUpsampleParameterBase>()->outputShape(*bottoms[0]));
}

Executor* NNUpsampleX86_ARM::createExecutor(Executor* current) {
  auto* p = parameterAs<NNUpsampleParameterBase>();
  auto* e = refill(current, [](const MoveExecutorX86_ARM& m) {
    return nk_nn_upsample_forward(m.context, m.factor, m.in, m.x, m.out, m.y);
  });
  e->factor = p->resize;
  return e;
}

void ExchangeX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  setTop(tops[0], ExchangeParameterBase::outputShape(*bottoms[0]));
}

Executor* ExchangeX86_ARM::createExecutor(Executor* current) {
  return refill(current, [](const MoveExecutorX86_ARM& m) { return nk_exchange_forward(m.context, m.in, m.x, m.out, m.y); });
}

void MirrorX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  // Mirroring moves values but keeps every extent, so the base class's shaping is enough.
  Layer::reshape();
}

Executor* MirrorX86_ARM::createExecutor(Executor* current) {
  return refill(current, [](const MoveExecutorX86_ARM& m) { return nk_mirror_forward(m.context, m.in, m.x, m.out, m.y); });
}

}  // namespace hpc::nxrwrapper
