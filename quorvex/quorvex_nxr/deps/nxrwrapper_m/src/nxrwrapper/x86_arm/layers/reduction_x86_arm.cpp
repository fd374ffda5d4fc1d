/*
 * Reduces tensors in two ways: a top-k search over instances or along one axis, and a sum per
 * batch entry. For ArgMax, runShape turns the parameter and the current bottom into sizes and
 * strides that reshape, prepare and createExecutor all use; prepare enforces the limits that
 * argMaxForward relies on. For GetSum, prepare stores rows_ and cols_, which createExecutor
 * copies, so prepare has to come first.
 */
#include "nxrwrapper/x86_arm/layers/reduction_x86_arm.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_reduction.h"
#include "nxrwrapper/parameters/reduction_base_param.h"

namespace hpc::nxrwrapper {
namespace {

struct Entry {
  float value;
  int32_t index;
};
static_assert(sizeof(Entry) == 8, "the workspace holds 8 bytes per entry");

// A NaN ranks below every number, so the order stays strict and weak.
inline float rank(float v) { return std::isnan(v) ? -std::numeric_limits<float>::infinity() : v; }

}  // namespace

void argMaxForward(const ArgMaxShape& s, const float* x, float* y, void* pairs) {
  auto* entries = static_cast<Entry*>(pairs);
  const uint64_t k = s.top_k;
  for (uint64_t i = 0; i < s.num; ++i) {
    // outer is the block before the axis and inner the offset behind it. With extents (2, 4, 2, 3)
    // and axis 1, dim is 4 and axisDist 6, so instance 7 has outer 1 and inner 1 and gathers
    // x[25], x[31], x[37] and x[43].
    const uint64_t outer = i / s.axisDist, inner = i % s.axisDist;
    for (uint64_t j = 0; j < s.dim; ++j)
      entries[j] = {x[(outer * s.dim + j) * s.axisDist + inner], static_cast<int32_t>(j)};
    // Needs k <= dim, which prepare enforces. NaN and negative infinity share a rank, and the
    // index tie-break keeps their order fixed.
    std::partial_sort(entries, entries + k, entries + s.dim, [](const Entry& a, const Entry& b) {
      const float ra = rank(a.value), rb = rank(b.value);
      return ra > rb || (ra == rb && a.index < b.index);
    });
    for (uint64_t j = 0; j < k; ++j) {
      const float index = static_cast<float>(entries[j].index);
      // Without an axis, an instance's indices are followed by its values: k = 3 and i = 1 put
      // indices at y[6..8] and values at y[9..11]. Otherwise a slot receives one number, the value
      // or the index, laid out with the input's axis stride.
      if (s.out_max_val && !s.axisGiven) {
        y[2 * i * k + j] = index;
        y[2 * i * k + k + j] = entries[j].value;
      } else {
        y[(outer * k + j) * s.axisDist + inner] = s.out_max_val ? entries[j].value : index;
      }
    }
  }
}

void ArgMaxExecutorX86_ARM::run() {
  // An empty batch leaves nothing to write, so its pointers may be null.
  if (shape.num == 0) return;
  if (!x || !y || !workspace) NXR_CHECK(kNullPointer);
  argMaxForward(shape, x, y, workspace);
}

ArgMaxShape ArgMaxX86_ARM::runShape() const {
  auto* p = parameterAs<ArgMaxParameterBase>();
  const Tensor& b = *bottoms[0];
  ArgMaxShape s;
  s.top_k = p->top_k;
  s.out_max_val = p->out_max_val;
  s.axisGiven = p->axisGiven;
  if (p->axisGiven && p->axisValid()) {
    const int index = 3 - p->axis;
    s.dim = b.dim(index);
    for (int d = 0; d < index; ++d) s.axisDist *= b.dim(d);
  } else {
    s.dim = b.channels() * b.height() * b.width();
  }
  // The zero test avoids dividing by zero when an instance has no entries.
  s.num = s.dim == 0 ? 0 : b.count() / s.dim;
  return s;
}

void ArgMaxX86_ARM::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<ArgMaxParameterBase>();
  if (!p->axisValid()) {
    NXR_LOG_ERR("after canonical axis must be a value from [0, 4). But actually it is %d.\n", p->axis);
    return;
  }
  const ArgMaxShape s = runShape();
  if (p->axisGiven && s.top_k > s.dim)
    NXR_LOG_ERR("top_k must be less than or equal to the dimension of the axis.\n");
  if (!p->axisGiven && s.top_k > s.dim)
    NXR_LOG_ERR("top_k must be less than or equal to the dimension of the flattened bottom blob per instance.\n");
  const auto dims = p->outputShape(*bottoms[0]);
  tops[0]->setShape(dims.data());
}

void ArgMaxX86_ARM::prepare() {
  requireTensors(1, 1);
  auto* p = parameterAs<ArgMaxParameterBase>();
  const int32_t type = bottoms[0]->dataType();
  if (type == kFloat16) NXR_LOG_ERR("ARM ArgMax not supports fp16 now.\n\n");
  if (type != kFloat32 || tops[0]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
  // The run reads and writes within one instance only when these hold.
  if (!p->axisValid() || tops[0] == bottoms[0]) NXR_CHECK(kInvalidArguments);
  const ArgMaxShape s = runShape();
  // Entry stores the index as int32_t, hence the upper bound on dim.
  if (s.top_k < 1 || s.top_k > s.dim || s.dim > uint64_t(std::numeric_limits<int32_t>::max()))
    NXR_CHECK(kInvalidArguments);
  workspaceSize = sizeof(Entry) * s.dim;
}

Executor* ArgMaxX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = reuseOrMake<ArgMaxExecutorX86_ARM>(current);
  e->shape = runShape();
  e->x = bottoms[0]->dataAs<float>();
  e->y = tops[0]->dataAs<float>();
  e->workspace = workspace;
  return e;
}

void GetSumExecutorX86_ARM::run() { NXR_CHECK(nk_row_sums(context, dataType, rows, cols, x, y)); }

void GetSumX86_ARM::reshape() {
  requireTensors(1, 1);
  // Extents are listed innermost first, so the batch goes last.
  const uint64_t dims[4] = {1, 1, 1, bottoms[0]->batch()};
  tops[0]->setShape(dims);
}

void GetSumX86_ARM::prepare() {
  requireTensors(1, 1);
  const Tensor& b = *bottoms[0];
  rows_ = b.batch();
  cols_ = b.channels() * b.height() * b.width();
  // A bottom of (4, 3, 2, 2) gives 4 rows of 12, so its count has to be 48 and the top's 4.
  if (tops[0]->count() != rows_ || tops[0]->dataType() != b.dataType() || b.count() != rows_ * cols_)
    NXR_CHECK(kMismatchedDimensions);
}

Executor* GetSumX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  if (!parameter) NXR_CHECK(kInvalidArguments);
  auto* e = reuseOrMake<GetSumExecutorX86_ARM>(current);
  e->context = parameter->kernelContext;
  e->dataType = bottoms[0]->dataType();
  e->rows = rows_;
  e->cols = cols_;
  e->x = bottoms[0]->data();
  e->y = tops[0]->data();
  return e;
}

}  // namespace hpc::nxrwrapper
