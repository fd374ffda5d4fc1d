/*
 * Holds the reverse, transpose and matrix product layers. Each reshape() derives the top's shape
 * from the bottoms. Reverse, Transpose and MatMul then hand an executor the tensors and data
 * pointers for one kernel call, while BGemm shapes its top but refuses to prepare. These executors
 * keep tensor pointers instead of copied descriptors, so the tensors must outlive them.
 */
#include "nxrwrapper/x86_arm/layers/matrix_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/matrix_base_param.h"
#include "nxrwrapper/tensor.h"
#include "nxrwrapper/x86_arm/layers/inplace_check_x86_arm.h"

namespace hpc::nxrwrapper {

void ReverseExecutorX86_ARM1::run() { NXR_CHECK(nk_reverse_blocks(*in, x, y)); }

void ReverseExecutorX86_ARM2::run() {
  // A malformed segment is logged and not raised, so the caller carries on with the top as the
  // kernel left it.
  if (nk_reverse_run(*indicator, ind, *data, x, *top, y) == kMalformedSegment)
    NXR_LOG_ERR("Reverse: a segment's length does not match its indicator; the run stopped there.\n");
}

void ReverseX86_ARM::reshape() {
  requireTensors(1, 1);
  if (bottoms.size() > 2) {
    NXR_LOG_ERR("Reverse takes one or two bottoms, has %zu.\n", bottoms.size());
    NXR_CHECK(kInvalidArguments);
  }
  refuseInPlace(*this);
  // The last bottom is the data: index 0 when it stands alone, index 1 when bottom 0 holds the
  // indicators.
  const Tensor& source = *bottoms[bottoms.size() - 1];
  if (bottoms.size() == 1 && source.desc().ndims < 2) NXR_CHECK(kInvalidArguments);
  tops[0]->copyShape(source);
  if (bottoms.size() == 2) NXR_CHECK(nk_reverse_check(bottoms[0], bottoms[1], tops[0]));
}

Executor* ReverseX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  // The bottom count picks the executor type: one bottom is reversed in blocks, two are reversed
  // by indicator.
  if (bottoms.size() == 1) {
    auto* e = reuseOrMake<ReverseExecutorX86_ARM1>(current);
    e->in = bottoms[0];
    e->x = bottoms[0]->data();
    e->y = tops[0]->data();
    return e;
  }
  auto* e = reuseOrMake<ReverseExecutorX86_ARM2>(current);
  e->indicator = bottoms[0];
  e->data = bottoms[1];
  e->top = tops[0];
  e->ind = bottoms[0]->data();
  e->x = bottoms[1]->data();
  e->y = tops[0]->data();
  return e;
}

void TransposeExecutorX86_ARM::run() { NXR_CHECK(nk_transpose_run(desc, *in, x, y)); }

void TransposeX86_ARM::reshape() {
  requireTensors(1, 1);
  refuseInPlace(*this);
  // The permutation has four entries, so a higher rank cannot be described.
  if (bottoms[0]->desc().ndims > 4) NXR_CHECK(kInvalidArguments);
  auto* p = parameterAs<TransposeParameterBase>();
  // The order goes into the layer's own desc_ before nk_transpose_set works on it.
  // createExecutor() copies desc_, so reshape() must have run by then.
  for (int i = 0; i < 4; ++i) desc_.perm[i] = p->perm[i];
  uint64_t dims[4];
  NXR_CHECK(nk_transpose_set(&desc_, *bottoms[0], dims));
  NXR_CHECK(tops[0]->setShape(dims));
}

void TransposeX86_ARM::prepare() {
  requireTensors(1, 1);
  const int32_t type = bottoms[0]->dataType();
  // The top must have the input's type as well, since values are moved and not converted.
  if ((type != kFloat32 && type != kFloat16) || tops[0]->dataType() != type) {
    NXR_LOG_ERR("Transpose moves 16-bit and 32-bit floats only, not type %d.\n", type);
    NXR_CHECK(kNotSupported);
  }
}

Executor* TransposeX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = reuseOrMake<TransposeExecutorX86_ARM>(current);
  e->desc = desc_;
  e->in = bottoms[0];
  e->x = bottoms[0]->data();
  e->y = tops[0]->data();
  return e;
}

void MatMulExecutorX86_ARM::run() { NXR_CHECK(nk_matmul_run(mode, *a, x, *b, w, *top, y)); }

void MatMulX86_ARM::reshape() {
  requireTensors(2, 1);
  refuseInPlace(*this);
  const int32_t mode = parameterAs<MatMulParameterBase>()->mode;
  uint64_t dims[4];
  NXR_CHECK(nk_matmul_shape(mode, *bottoms[0], *bottoms[1], dims));
  NXR_CHECK(tops[0]->setShape(dims));
  // Checked again with the top included, which is possible only once it has its shape.
  NXR_CHECK(nk_matmul_check(mode, *bottoms[0], *bottoms[1], *tops[0]));
}

void MatMulX86_ARM::prepare() {
  requireTensors(2, 1);
  for (const Tensor* t : {bottoms[0], bottoms[1], tops[0]})
    if (t->dataType() != kFloat32) NXR_CHECK(kInvalidArguments);
  workspaceSize = 0;  // the products need no scratch of the engine's
}

Executor* MatMulX86_ARM::createExecutor(Executor* current) {
  requireTensors(2, 1);
  auto* e = reuseOrMake<MatMulExecutorX86_ARM>(current);
  e->mode = parameterAs<MatMulParameterBase>()->mode;
  e->a = bottoms[0];
  e->b = bottoms[1];
  e->top = tops[0];
  e->x = bottoms[0]->dataAs<const float>();
  e->w = bottoms[1]->dataAs<const float>();
  e->y = tops[0]->dataAs<float>();
  return e;
}

void BGemmX86_ARM::reshape() {
  requireTensors(2, 1);
  uint64_t dims[4];
  // requireTensors sets a lower bound, so the whole list goes to the kernel with its length and
  // more than two bottoms can be judged there.
  NXR_CHECK(nk_bgemm_shape(bottoms.data(), bottoms.size(), dims));
  NXR_CHECK(tops[0]->setShape(dims));
  NXR_CHECK(nk_bgemm_check(bottoms.data(), bottoms.size(), *tops[0]));
}

void BGemmX86_ARM::prepare() {
  NXR_LOG_ERR("X86 not supports BGemm now.\n\n");
  throw check_error(kNotSupported);
}

Executor* BGemmX86_ARM::createExecutor(Executor*) {
  // The qualified call skips virtual dispatch and throws, so the null return is not reached and a
  // caller that left out prepare() meets the same refusal.
  BGemmX86_ARM::prepare();
  return nullptr;
}

}  // namespace hpc::nxrwrapper
