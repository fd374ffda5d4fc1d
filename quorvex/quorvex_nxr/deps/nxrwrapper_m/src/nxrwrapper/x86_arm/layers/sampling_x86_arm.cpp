/*
 * Shapes, checks and binds three resampling layers, two of which compute through kernels. For
 * those, reshape derives the top's dimensions from the bottoms, prepare refuses unsuitable element
 * types, and createExecutor gathers tensors and data pointers for run. The executors hold raw
 * pointers, so they must be rebuilt when a tensor's memory moves. The third layer can be shaped
 * but throws as soon as it is prepared.
 */
#include "nxrwrapper/x86_arm/layers/sampling_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/sampling_base_param.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/inplace_check_x86_arm.h"

namespace hpc::nxrwrapper {

void UnpoolingExecutorX86_ARM::run() { NXR_CHECK(nk_unpool_run(desc, *in, x, mask, maskData, *out, y)); }

void UnpoolingX86_ARM::reshape() {
  requireTensors(1, 1);
  // Values land at positions other than those they were read from, so output in the input's memory
  // could overwrite values not yet read.
  refuseInPlace(*this);
  uint64_t dims[4];
  NXR_CHECK(nk_unpool_shape(parameterAs<UnpoolingParameterBase>()->kernelDesc, *bottoms[0],
                            bottoms.size() >= 3 ? bottoms[2] : nullptr, dims));
  NXR_CHECK(tops[0]->setShape(dims));
  if (bottoms.size() >= 2) {
    const Tensor& mask = *bottoms[1];
    // An input of 24 elements needs exactly 24 mask entries, whatever the mask's own dimensions;
    // positions may be stored as integers or floats.
    if (mask.count() != bottoms[0]->count() || (mask.dataType() != kInt32 && mask.dataType() != kFloat32)) {
      NXR_LOG_ERR("Unpooling: the mask must hold one 32-bit position per input element.\n");
      NXR_CHECK(kInvalidArguments);
    }
  }
}

void UnpoolingX86_ARM::prepare() {
  requireTensors(1, 1);
  if (bottoms[0]->dataType() != kFloat32 || tops[0]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
}

Executor* UnpoolingX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = reuseOrMake<UnpoolingExecutorX86_ARM>(current);
  e->desc = parameterAs<UnpoolingParameterBase>()->kernelDesc;
  e->in = bottoms[0];
  e->x = bottoms[0]->dataAs<const float>();
  e->mask = bottoms.size() >= 2 ? bottoms[1] : nullptr;
  // Kept untyped because the mask has two possible element types; the tensor passed beside it
  // tells the kernel which.
  e->maskData = e->mask ? e->mask->data() : nullptr;
  e->out = tops[0];
  e->y = tops[0]->dataAs<float>();
  return e;
}

void BilinearSampleExecutorX86_ARM::run() { NXR_CHECK(nk_bilinear_sample_run(*grid, g, *image, x, *top, y)); }

void BilinearSampleX86_ARM::reshape() {
  requireTensors(2, 1);
  refuseInPlace(*this);
  uint64_t dims[4];
  NXR_CHECK(nk_bilinear_sample_shape(bottoms[0], bottoms[1], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  // Runs after setShape because it also examines the top.
  NXR_CHECK(nk_bilinear_sample_check(bottoms[0], bottoms[1], tops[0]));
}

void BilinearSampleX86_ARM::prepare() {
  requireTensors(2, 1);
  if (bottoms[1]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
}

Executor* BilinearSampleX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* e = reuseOrMake<BilinearSampleExecutorX86_ARM>(current);
  e->grid = bottoms[0];
  e->image = bottoms[1];
  e->top = tops[0];
  e->g = bottoms[0]->dataAs<const float>();
  e->x = bottoms[1]->dataAs<const float>();
  e->y = tops[0]->dataAs<float>();
  return e;
}

void ABSAX86_ARM::reshape() {
  requireTensors(5, 1);
  uint64_t dims[4];
  // The top takes all four dimensions of the last required bottom, not of bottom 0.
  for (int i = 0; i < 4; ++i) dims[i] = bottoms[4]->dim(i);
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_absa_check(bottoms[0], bottoms[4], tops[0]));
}

void ABSAX86_ARM::prepare() {
  NXR_LOG_ERR("Layer type AdaptiveBilateralSliceApply is not supported on the CPU.\n");
  throw check_error(kNotSupported);
}

Executor* ABSAX86_ARM::createExecutor(Executor*) {
  // The qualified call skips virtual dispatch and always throws, so the null return is never
  // reached.
  ABSAX86_ARM::prepare();
  return nullptr;
}

}  // namespace hpc::nxrwrapper
