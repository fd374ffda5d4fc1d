#include "nxrwrapper/kernels/nk_activation.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"

namespace hpc::nxrwrapper {
namespace {

int32_t checkUnary(const TensorDesc& in, const void* x, const TensorDesc& out, const void* y) {
  if (!x || !y) return in.count == 0 ? kSuccess : kNullPointer;
  if (out.count < in.count || out.dataType != in.dataType) return kMismatchedDimensions;
  return kSuccess;
}

// f(b, e) over stretches [b, e) of the element indices, shared out among the context's threads in whole cache
// lines of 32-bit elements (`cost`: the work of one element against a plain copy).
template <typename F>
void forStretches(const void* ctx, uint64_t count, double cost, F f) {
  const int32_t threads = nk_threads_for_elements(nk_context_threads(ctx), double(count) * cost);
  nk_parallel(int64_t(count), 16, threads, [&](int64_t b, int64_t e) { f(b, e); });
}

// f(i) for every element index, shared out as forStretches does.
template <typename F>
void forEach(const void* ctx, uint64_t count, double cost, F f) {
  forStretches(ctx, count, cost, [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; ++i) f(uint64_t(i));
  });
}

// A float layer checked, then f(b, e) over its stretches of elements.
template <typename F>
int32_t mapFloatStretches(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y,
                          double cost, F f) {
  if (in.dataType != kFloat32) return kNotSupported;
  if (int32_t s = checkUnary(in, x, out, y)) return s;
  forStretches(ctx, in.count, cost, f);
  return kSuccess;
}

template <typename F>
int32_t mapFloat(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y, double cost,
                 F f) {
  return mapFloatStretches(ctx, in, x, out, y, cost, [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; ++i) y[i] = f(x[i]);
  });
}

// 1 / (1 + e^-v) on four floats, within a few units in the last place of the formula: e^-v by the usual
// range reduction to 2^n e^r and a degree-6 polynomial on |r| <= ln2 / 2. A call of std::exp per element took most
// of a detector's score layer. Past the float range e^-v is infinite (0 out) or 0 (1 out); NaN stays NaN.
inline __m128 sigmoid4(__m128 v) {
  const __m128 x = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_setzero_ps(), v), _mm_set1_ps(-88.3762626647949f)),
                              _mm_set1_ps(88.3762626647949f));
  // n = round(x / ln2), by the floor of x / ln2 + 1/2.
  __m128 fx = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)), _mm_set1_ps(0.5f));
  __m128 n = _mm_cvtepi32_ps(_mm_cvttps_epi32(fx));
  n = _mm_sub_ps(n, _mm_and_ps(_mm_cmpgt_ps(n, fx), _mm_set1_ps(1.f)));
  // r = x - n ln2, ln2 in two parts so the product is exact.
  const __m128 r = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(n, _mm_set1_ps(0.693359375f))),
                              _mm_mul_ps(n, _mm_set1_ps(-2.12194440e-4f)));
  __m128 p = _mm_set1_ps(1.9875691500e-4f);
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.3981999507e-3f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(8.3334519073e-3f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(4.1665795894e-2f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(1.6666665459e-1f));
  p = _mm_add_ps(_mm_mul_ps(p, r), _mm_set1_ps(5.0000001201e-1f));
  p = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, r), r), r), _mm_set1_ps(1.f));
  // 2^n from its exponent bits: n = 128 gives infinity, n = -127 gives 0.
  const __m128i bits = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(n), _mm_set1_epi32(127)), 23);
  const __m128 ex = _mm_mul_ps(p, _mm_castsi128_ps(bits));
  const __m128 s = _mm_div_ps(_mm_set1_ps(1.f), _mm_add_ps(_mm_set1_ps(1.f), ex));
  const __m128 nan = _mm_cmpunord_ps(v, v);
  return _mm_or_ps(_mm_and_ps(nan, v), _mm_andnot_ps(nan, s));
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
  return mapFloatStretches(ctx, in, x, out, y, 8.0, [&](int64_t b, int64_t e) {
    int64_t i = b;
    for (; i + 4 <= e; i += 4) _mm_storeu_ps(y + i, sigmoid4(_mm_loadu_ps(x + i)));
    if (i == e) return;
    // The last few through the same vector code, so an element's value does not depend on where it lies.
    float tail[4] = {0.f, 0.f, 0.f, 0.f};
    for (int64_t k = i; k < e; ++k) tail[k - i] = x[k];
    _mm_storeu_ps(tail, sigmoid4(_mm_loadu_ps(tail)));
    for (int64_t k = i; k < e; ++k) y[k] = tail[k - i];
  });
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
