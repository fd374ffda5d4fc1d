/*
 * Computes the exponential, the per-plane normalisation and the mean along one axis. In each layer
 * prepare refuses tensors the kernel cannot take, and createExecutor then reduces them to plain
 * counts, extents and float pointers, which is all that run sees.
 */
#include "nxrwrapper/x86_arm/layers/planes_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/exp_reduce_base_param.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

// Both tensors 32-bit float of equal element count, else check_error 1 (type) or 9 (count).
void requireSameFloat(const Tensor& in, const Tensor& out) {
  if (in.dataType() != kFloat32 || out.dataType() != kFloat32) NXR_CHECK(kNotSupported);
  // Only the number of elements counts, not the shape: 2 x 6 and 3 x 4 both hold 12 and pass.
  if (in.count() != out.count()) NXR_CHECK(kMismatchedDimensions);
}

}  // namespace

void EXPExecutorX86_ARM::run() { NXR_CHECK(nk_exp_run(desc, count, x, y)); }

void EXPX86_ARM::prepare() {
  requireTensors(1, 1);
  parameterAs<ExpParameterBase>();
  requireSameFloat(*bottoms[0], *tops[0]);
}

Executor* EXPX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = reuseOrMake<EXPExecutorX86_ARM>(current);
  e->desc = parameterAs<ExpParameterBase>()->kernelDesc;
  e->count = bottoms[0]->count();
  e->x = bottoms[0]->dataAs<float>();
  e->y = tops[0]->dataAs<float>();
  return e;
}

void InstanceNormExecutorX86_ARM::run() { NXR_CHECK(nk_instancenorm_run(planes, size, x, y)); }

void InstanceNormX86_ARM::prepare() {
  requireTensors(1, 1);
  requireSameFloat(*bottoms[0], *tops[0]);
  // The executor is built from batch, channels, height and width alone, so a fifth axis would have
  // no place in its sizes.
  if (bottoms[0]->desc().ndims > 4) NXR_CHECK(kInvalidArguments);
}

Executor* InstanceNormX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  const Tensor& b = *bottoms[0];
  auto* e = reuseOrMake<InstanceNormExecutorX86_ARM>(current);
  // A plane is one channel of one batch entry: an input of (2, 3, 4, 5) gives 6 planes of 20
  // values.
  e->planes = b.batch() * b.channels();
  e->size = b.height() * b.width();
  e->x = b.dataAs<float>();
  e->y = tops[0]->dataAs<float>();
  return e;
}

void ReduceExecutorX86_ARM::run() { NXR_CHECK(nk_reduce_mean_run(index, dims, x, y)); }

void ReduceX86_ARM::reshape() {
  requireTensors(1, 1);
  uint64_t dims[4];
  // With index 1, an input of (2, 3, 4, 5) gives a top of (2, 1, 4, 5).
  NXR_CHECK(nk_reduce_shape(parameterAs<ReduceParameterBase>()->index, bottoms[0]->desc().dims, dims));
  NXR_CHECK(tops[0]->setShape(dims));
}

void ReduceX86_ARM::prepare() {
  requireTensors(1, 1);
  const uint32_t index = parameterAs<ReduceParameterBase>()->index;
  const Tensor& b = *bottoms[0];
  if (b.dataType() != kFloat32 || tops[0]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
  // The product test ties the top to this input: for (2, 3, 4, 5) reduced along index 1 the top
  // must hold 40 values, as 40 x 3 = 120. The zero test before it keeps out a mean over no values.
  if (b.desc().ndims > 4 || b.dim(int(index)) == 0 || tops[0] == bottoms[0] ||
      tops[0]->count() * b.dim(int(index)) != b.count())
    NXR_CHECK(kInvalidArguments);
}

Executor* ReduceX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = reuseOrMake<ReduceExecutorX86_ARM>(current);
  e->index = parameterAs<ReduceParameterBase>()->index;
  // The kernel gets the input's extents and the index, from which the size of the output follows.
  for (int i = 0; i < 4; ++i) e->dims[i] = bottoms[0]->dim(i);
  e->x = bottoms[0]->dataAs<float>();
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
