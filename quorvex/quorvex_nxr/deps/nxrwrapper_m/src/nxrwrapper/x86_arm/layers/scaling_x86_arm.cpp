/*
 * Runs element-wise scaling, normalisation and logarithm layers through their kernels. Each
 * prepare checks that input and output agree in type and element count, then createExecutor copies
 * settings and data pointers into an executor whose run makes one kernel call. Scale also needs
 * its reshape first, since that computes the outer, dim and inner extents the executor receives.
 * Changed settings or moved memory reach an executor only through another createExecutor.
 */
#include "nxrwrapper/x86_arm/layers/scaling_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/scaling_base_param.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

// Bottom 0 and top 0 of one element count and of a computed type, else check_error 1 (type) or 9 (count).
void requireComputable(const Layer& l, bool alsoDouble = false) {
  const int32_t t = l.bottoms[0]->dataType();
  // Input and output types must be equal, so float in with double out is refused even when
  // alsoDouble is set.
  if ((t != kFloat32 && !(alsoDouble && t == kFloat64)) || l.tops[0]->dataType() != t) NXR_CHECK(kNotSupported);
  if (l.bottoms[0]->count() != l.tops[0]->count()) NXR_CHECK(kMismatchedDimensions);
}

}  // namespace

void ScaleExecutorX86_ARM::run() { NXR_CHECK(nk_scale_run(outer, dim, inner, *in, x, scale, bias, y)); }

void ScaleX86_ARM::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<ScaleParameterBase>();
  if (bottoms.size() > 2) {
    NXR_LOG_ERR("Scale input size error: %zu\n", bottoms.size());
    NXR_CHECK(kInvalidArguments);
  }
  p->slices(*bottoms[0], &outer, &dim, &inner);
  // The run reads dim factors (and dim biases): fewer would be read past their end.
  const uint64_t factors = bottoms.size() == 2 ? bottoms[1]->count() : p->scale.count();
  // With dim 3, a second bottom of 4 values is refused, and so is a bias of 2. The bias always
  // comes from the parameter object, even when the factors come from a bottom.
  if (factors != dim || (p->biasTerm && p->bias.count() != dim)) {
    NXR_LOG_ERR("Scale dimensions mismatch %zu\n", std::size_t(dim));
    NXR_CHECK(kMismatchedDimensions);
  }
  // Left until last so that mismatched factors are refused before the base class reshapes.
  Layer::reshape();
}

void ScaleX86_ARM::prepare() {
  requireTensors(1, 1);
  requireComputable(*this);
  // The shared check covers only bottom 0 and top 0, while the factors in bottom 1 are read as
  // float too.
  if (bottoms.size() == 2 && bottoms[1]->dataType() != kFloat32) NXR_CHECK(kNotSupported);
}

Executor* ScaleX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<ScaleParameterBase>();
  auto* e = reuseOrMake<ScaleExecutorX86_ARM>(current);
  e->outer = outer;
  e->dim = dim;
  e->inner = inner;
  e->in = bottoms[0];
  e->x = bottoms[0]->dataAs<float>();
  // A second bottom takes the place of the stored factors.
  e->scale = bottoms.size() == 2 ? bottoms[1]->dataAs<float>() : p->scale.dataAs<float>();
  e->bias = p->biasTerm ? p->bias.dataAs<float>() : nullptr;
  e->y = tops[0]->dataAs<float>();
  return e;
}

void ScalesExecutorX86_ARM::run() { NXR_CHECK(nk_scales_run(alpha, *in, x, beta, y)); }

void ScalesX86_ARM::prepare() {
  requireTensors(1, 1);
  // Double is accepted here alone: this executor keeps untyped pointers and passes the input
  // tensor along, which carries the type.
  requireComputable(*this, true);
}

Executor* ScalesX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<ScalesParameterBase>();
  auto* e = reuseOrMake<ScalesExecutorX86_ARM>(current);
  e->alpha = p->alpha;
  e->beta = p->beta;
  e->in = bottoms[0];
  e->x = bottoms[0]->data();
  e->y = tops[0]->data();
  return e;
}

void ZXYBNExecutorX86_ARM::run() { NXR_CHECK(nk_zxybn_run(*in, x, statistics, eps, y)); }

void ZXYBNX86_ARM::prepare() {
  requireTensors(1, 1);
  requireComputable(*this);
  // The statistics hold four values per channel, so 64 channels need exactly 256; any other count
  // is refused before the kernel reads them.
  if (parameterAs<ZXYBNParameterBase>()->statistics.count() != 4 * bottoms[0]->channels())
    NXR_CHECK(kMismatchedDimensions);
}

Executor* ZXYBNX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<ZXYBNParameterBase>();
  auto* e = reuseOrMake<ZXYBNExecutorX86_ARM>(current);
  e->in = bottoms[0];
  e->x = bottoms[0]->dataAs<float>();
  e->statistics = p->statistics.dataAs<float>();
  e->eps = p->eps;
  e->y = tops[0]->dataAs<float>();
  return e;
}

void LogExecutorX86_ARM::run() { NXR_CHECK(nk_log_run(desc, *in, x, y)); }

void LogX86_ARM::prepare() {
  requireTensors(1, 1);
  parameterAs<LogParameterBase>();
  requireComputable(*this);
}

Executor* LogX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* e = reuseOrMake<LogExecutorX86_ARM>(current);
  e->desc = parameterAs<LogParameterBase>()->kernelDesc;
  e->in = bottoms[0];
  e->x = bottoms[0]->dataAs<float>();
  e->y = tops[0]->dataAs<float>();
  return e;
}

}  // namespace hpc::nxrwrapper
