/*
 * Moves tensor data without computing new values: block-to-channel moves, stored constants,
 * repeats, mirrored borders and shared views. In the kernel-backed layers, reshape asks the kernel
 * for the top's shape, applies it and checks the result, prepare validates once more, and
 * createExecutor hands tensors, raw pointers and the descriptor to an executor that makes one
 * kernel call. Split defines no executor here: hook and reshape do its work.
 */
#include "nxrwrapper/x86_arm/layers/rearrange_x86_arm.h"

#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/rearrange_base_param.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/alias_x86_arm.h"

namespace hpc::nxrwrapper {

namespace {

// Compares tensor objects, not their memory. If both were the same object, setShape on the top
// would also change the shape of the input that the kernel has yet to read.
void refuseInPlace(const Layer& l) {
  if (l.tops[0] == l.bottoms[0]) {
    NXR_LOG_ERR("This layer cannot run in place: %s\n", l.tops[0]->name().c_str());
    NXR_CHECK(kInvalidArguments);
  }
}

// Sets the four fields shared by the movement executors; the caller still has to set desc. Raw
// pointers are captured as they are now, so this has to run again if a tensor's memory moves.
template <typename E>
E* refill(const Layer& l, Executor* current) {
  auto* e = reuseOrMake<E>(current);
  e->in = l.bottoms[0];
  e->out = l.tops[0];
  e->x = l.bottoms[0]->data();
  e->y = l.tops[0]->data();
  return e;
}

}  // namespace

void SubpixelExecutorX86_ARM::run() {
  NXR_CHECK(nk_subpixel_run(desc, *in, static_cast<const float*>(x), *out, static_cast<float*>(y)));
}

void SubpixelX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  const NkSubpixelDesc& d = parameterAs<SubpixelParameterBase>()->kernelDesc;
  uint64_t dims[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_subpixel_shape(d, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_subpixel_check(d, *bottoms[0], *tops[0]));
}

void SubpixelX86_ARM::prepare() {
  requireTensors(1, 1);
  if (bottoms[0]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
}

Executor* SubpixelX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = refill<SubpixelExecutorX86_ARM>(*this, current);
  e->desc = parameterAs<SubpixelParameterBase>()->kernelDesc;
  return e;
}

// Replaces just the shape step; prepare and createExecutor come from SubpixelX86_ARM, so a
// kFloat32 bottom is still required. Element types are compared directly, in place of the
// nk_subpixel_check call in the base reshape.
void PixelShuffleX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  const NkSubpixelDesc& desc = parameterAs<PixelShuffleParameterBase>()->kernelDesc;
  PixelShuffleParameterBase::checkChannels(desc, *bottoms[0]);
  uint64_t dims[4] = {1, 1, 1, 1};
  NXR_CHECK(nk_subpixel_shape(desc, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  if (tops[0]->dataType() != bottoms[0]->dataType()) NXR_CHECK(kInvalidArguments);
}

void ParameterExecutorX86_ARM::run() {
  // memcpy needs valid pointers even for zero bytes, so an empty top skips the call.
  if (bytes) std::memcpy(y, values, bytes);
}

void ParameterX86_ARM::reshape() {
  requireTensors(0, 1);
  NXR_CHECK(tops[0]->setShape(parameterAs<ParameterParameterBase>()->dims));
}

void ParameterX86_ARM::prepare() {
  requireTensors(0, 1);
  const Tensor& v = parameterAs<ParameterParameterBase>()->values;
  if (tops[0]->dataType() != kFloat32 || v.dataType() != kFloat32) NXR_CHECK(kNotSupported);
  // Counts are compared, not shapes. run copies as many bytes as the top holds, so a shorter value
  // tensor would be read past its end.
  if (v.count() != tops[0]->count()) NXR_CHECK(kMismatchedDimensions);
}

Executor* ParameterX86_ARM::createExecutor(Executor* current) {
  requireTensors(0, 1);
  const Tensor& v = parameterAs<ParameterParameterBase>()->values;
  auto* e = reuseOrMake<ParameterExecutorX86_ARM>(current);
  // Points into the parameter object's own tensor, which has to outlive the executor's runs. The
  // byte count below relies on prepare admitting 32-bit floats alone: 12 values give 48 bytes.
  e->values = v.data();
  e->y = tops[0]->data();
  e->bytes = tops[0]->count() * sizeof(float);
  return e;
}

void SplitX86_ARM::hook() {
  requireTensors(1, 1);
  for (Tensor* t : tops) shareMemory(*bottoms[0], t);
}

void SplitX86_ARM::reshape() {
  requireTensors(1, 1);
  for (Tensor* t : tops)
    if (t != bottoms[0]) t->copyShape(*bottoms[0]);
}

void TileExecutorX86_ARM::run() { NXR_CHECK(nk_tile_run(desc, *in, x, y)); }

void TileX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  const NkTileDesc& d = parameterAs<TileParameterBase>()->kernelDesc;
  uint64_t dims[4];
  // dims holds no values until nk_tile_shape fills it, so the status is checked before setShape
  // reads it.
  NXR_CHECK(nk_tile_shape(d, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_tile_check(d, *bottoms[0], *tops[0]));
}

void TileX86_ARM::prepare() {
  requireTensors(1, 1);
  NXR_CHECK(nk_tile_check(parameterAs<TileParameterBase>()->kernelDesc, *bottoms[0], *tops[0]));
}

Executor* TileX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = refill<TileExecutorX86_ARM>(*this, current);
  e->desc = parameterAs<TileParameterBase>()->kernelDesc;
  return e;
}

void ReflectionPadExecutorX86_ARM::run() { NXR_CHECK(nk_reflectionpad_run(desc, *in, x, y)); }

void ReflectionPadX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  const NkReflectionPadDesc& d = parameterAs<ReflectionPadParameterBase>()->kernelDesc;
  uint64_t dims[4];
  NXR_CHECK(nk_reflectionpad_shape(d, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_reflectionpad_check(d, *bottoms[0], *tops[0]));
}

void ReflectionPadX86_ARM::prepare() {
  requireTensors(1, 1);
  const int32_t type = bottoms[0]->dataType();
  if (type != kFloat16 && type != kFloat32) {
    NXR_LOG_ERR("RefectionPad only supports FLOAT16 && FLOAT32 now.\n\n");
    NXR_CHECK(kNotSupported);
  }
}

Executor* ReflectionPadX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = refill<ReflectionPadExecutorX86_ARM>(*this, current);
  e->desc = parameterAs<ReflectionPadParameterBase>()->kernelDesc;
  return e;
}

}  // namespace hpc::nxrwrapper
