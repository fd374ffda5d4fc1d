#include "nxrwrapper/kernels/nk_activation.h"

#include <algorithm>
#include <cmath>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"

namespace hpc::nxrwrapper {
namespace {

int32_t checkUnary(const TensorDesc& in, const void* x, const TensorDesc& out, const void* y) {
  if (!x || !y) return in.count == 0 ? kSuccess : kNullPointer;
  if (out.count < in.count || out.dataType != in.dataType) return kMismatchedDimensions;
  return kSuccess;
}

// f(i) for every element index, shared out among the context's threads in stretches of whole cache lines of
// 32-bit elements (`cost`: the work of one element against a plain copy).
template <typename F>
void forEach(const void* ctx, uint64_t count, double cost, F f) {
  const int32_t threads = nk_threads_for_elements(nk_context_threads(ctx), double(count) * cost);
  nk_parallel(int64_t(count), 16, threads, [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; ++i) f(uint64_t(i));
  });
}

template <typename F>
int32_t mapFloat(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y, double cost,
                 F f) {
  if (in.dataType != kFloat32) return kNotSupported;
  if (int32_t s = checkUnary(in, x, out, y)) return s;
  forEach(ctx, in.count, cost, [&](uint64_t i) { y[i] = f(x[i]); });
  return kSuccess;
}

}  // namespace

int32_t nk_relu_forward(const void* ctx, bool hasSlope, float slope, const TensorDesc& in, const float* x,
                        const TensorDesc& out, float* y) {
  if (!hasSlope) return mapFloat(ctx, in, x, out, y, 1.0, [](float v) { return v > 0.f ? v : 0.f; });
  return mapFloat(ctx, in, x, out, y, 1.0, [slope](float v) { return v > 0.f ? v : slope * v; });
}

int32_t nk_prelu_forward(const void* ctx, bool shared, const float* slopes, const TensorDesc& in, const float* x,
                         const TensorDesc& out, float* y) {
  if (in.dataType != kFloat32) return kNotSupported;
  if (int32_t s = checkUnary(in, x, out, y)) return s;
  if (!slopes) return kNullPointer;
  const uint64_t plane = in.dims[0] * in.dims[1], channels = in.dims[2];
  if (plane == 0 || channels == 0) return kSuccess;
  forEach(ctx, in.count, 2.0, [&](uint64_t i) {
    const float a = shared ? slopes[0] : slopes[(i / plane) % channels];
    const float v = x[i];
    y[i] = std::max(v, 0.f) + a * std::min(v, 0.f);
  });
  return kSuccess;
}

int32_t nk_sigmoid_forward(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y) {
  return mapFloat(ctx, in, x, out, y, 8.0, [](float v) { return 1.f / (1.f + std::exp(-v)); });
}

int32_t nk_tanh_forward(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y) {
  return mapFloat(ctx, in, x, out, y, 8.0, [](float v) { return std::tanh(v); });
}

int32_t nk_power_forward(const void* ctx, const NkPowerDesc* d, const TensorDesc& in, const void* x,
                         const TensorDesc& out, void* y) {
  if (!d) return kNullDescriptor;
  if (in.dataType != kFloat32 && in.dataType != kFloat64) return kNotSupported;
  if (int32_t s = checkUnary(in, x, out, y)) return s;
  if (in.dataType == kFloat32) {
    const auto* xs = static_cast<const float*>(x);
    auto* ys = static_cast<float*>(y);
    forEach(ctx, in.count, 8.0, [&](uint64_t i) { ys[i] = std::pow(d->scale * xs[i] + d->shift, d->power); });
  } else {
    const auto* xs = static_cast<const double*>(x);
    auto* ys = static_cast<double*>(y);
    forEach(ctx, in.count, 8.0,
            [&](uint64_t i) { ys[i] = std::pow(double(d->scale) * xs[i] + double(d->shift), double(d->power)); });
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
