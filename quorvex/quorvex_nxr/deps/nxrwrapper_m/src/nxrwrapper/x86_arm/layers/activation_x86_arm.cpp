/*
 * Runs element-wise activations through the kernel library. Each createExecutor() reuses or makes
 * an executor, and bind() copies the current shapes and data pointers into it, so run() works from
 * that snapshot without consulting the layer. After a reshape or a change of memory the executor
 * must therefore be made again. ReLU and PReLU also obey the absorbed flag, by which convolution
 * fusion silences them.
 */
#include "nxrwrapper/x86_arm/layers/activation_x86_arm.h"

#include "nxrwrapper/common.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/parameters/activation_base_param.h"

namespace hpc::nxrwrapper {

void UnaryExecutorX86_ARM::bind(const Layer& layer, const void* ctx) {
  context = ctx;
  in = layer.bottoms[0]->desc();
  x = layer.bottoms[0]->data();
  out = layer.tops[0]->desc();
  y = layer.tops[0]->data();
  // A reused executor may have been fused earlier; without this reset it would stay silent even if
  // no convolution applies the activation now.
  absorbed = false;
}

void ReLUExecutorX86_ARM::run() {
  if (absorbed) return;
  NXR_CHECK(nk_relu_forward(context, hasSlope, slope, in, static_cast<const float*>(x), out, static_cast<float*>(y)));
}

void PReLUExecutorX86_ARM::run() {
  if (absorbed) return;
  NXR_CHECK(nk_prelu_forward(context, shared, slopes, in, static_cast<const float*>(x), out, static_cast<float*>(y)));
}

void SigmoidExecutorX86_ARM::run() {
  NXR_CHECK(nk_sigmoid_forward(context, in, static_cast<const float*>(x), out, static_cast<float*>(y)));
}

void TanHExecutorX86_ARM::run() {
  NXR_CHECK(nk_tanh_forward(context, in, static_cast<const float*>(x), out, static_cast<float*>(y)));
}

void PowerExecutorX86_ARM::run() { NXR_CHECK(nk_power_forward(context, &desc, in, x, out, y)); }

Executor* ReLUX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<ReLUParameterBase>();
  auto* e = reuseOrMake<ReLUExecutorX86_ARM>(current);
  e->bind(*this, p->kernelContext);
  e->hasSlope = p->hasSlope;
  e->slope = p->negative_slope;
  return e;
}

void PReLUX86_ARM::reshape() {
  requireTensors(1, 1);
  auto* p = parameterAs<PReLUParameterBase>();
  // A shared slope fits any channel count; otherwise 64 slopes need exactly 64 input channels.
  if (!p->channel_shared && p->slope.count() != bottoms[0]->channels()) NXR_CHECK(kMismatchedDimensions);
  Layer::reshape();
}

Executor* PReLUX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<PReLUParameterBase>();
  auto* e = reuseOrMake<PReLUExecutorX86_ARM>(current);
  e->bind(*this, p->kernelContext);
  e->shared = p->channel_shared;
  // Points into the parameter's tensor rather than copying it, so the parameter must outlive the
  // executor.
  e->slopes = p->slope.dataAs<float>();
  return e;
}

Executor* SigmoidX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  // There are no settings to read, yet the parameter is needed for its kernel context.
  if (!parameter) NXR_CHECK(kInvalidArguments);
  auto* e = reuseOrMake<SigmoidExecutorX86_ARM>(current);
  e->bind(*this, parameter->kernelContext);
  return e;
}

Executor* TanHX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  if (!parameter) NXR_CHECK(kInvalidArguments);
  auto* e = reuseOrMake<TanHExecutorX86_ARM>(current);
  e->bind(*this, parameter->kernelContext);
  return e;
}

Executor* PowerX86_ARM::createExecutor(Executor* current) {
  requireTensors(1, 1);
  auto* p = parameterAs<PowerParameterBase>();
  auto* e = reuseOrMake<PowerExecutorX86_ARM>(current);
  e->bind(*this, p->kernelContext);
  e->desc = p->kernelDesc;
  return e;
}

}  // namespace hpc::nxrwrapper
