#include "nxrwrapper/kernels/nk_depthwise.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_cpu_features.h"

namespace hpc::nxrwrapper {

bool nk_depthwise_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& out) {
  return d->group > 1 && in.dims[2] == d->group && out.dims[2] == d->group;
}

namespace {

// One body, compiled for the baseline and again for AVX with FMA; cpuFeatures() picks, so the NXR_* limits hold.
__attribute__((always_inline)) inline void depthwiseBody(const TensorDesc& in, const float* x, const TensorDesc& wd,
                                                         const float* w, const float* b, const NkConvDesc* d,
                                                         const TensorDesc& out, float* y) {
  const int64_t n = in.dims[3], c = in.dims[2], h = in.dims[1], iw = in.dims[0];
  const int64_t oh = out.dims[1], ow = out.dims[0];
  const int64_t kh = wd.dims[1], kw = wd.dims[0];
  const int64_t sh = d->stride_h, sw = d->stride_w;
  // Output columns whose input column lies inside the image, per kernel column: [lo, hi).
  std::vector<int64_t> lo(static_cast<size_t>(kw)), hi(static_cast<size_t>(kw));
  for (int64_t j = 0; j < kw; ++j) {
    const int64_t offx = j * d->dilation_w - int64_t(d->pad_w);
    int64_t l = offx >= 0 ? 0 : (-offx + sw - 1) / sw;
    int64_t r = iw - offx <= 0 ? 0 : (iw - offx + sw - 1) / sw;
    lo[j] = std::min(l, ow);
    hi[j] = std::max(lo[j], std::min(r, ow));
  }
  const bool rowOfThree = kw == 3 && sw == 1 && d->dilation_w == 1;
  const int64_t inLo = rowOfThree ? std::max({lo[0], lo[1], lo[2]}) : 0;
  const int64_t inHi = rowOfThree ? std::max(inLo, std::min({hi[0], hi[1], hi[2]})) : 0;
  for (int64_t bn = 0; bn < n; ++bn)
    for (int64_t ch = 0; ch < c; ++ch) {
      const float* src = x + (bn * c + ch) * h * iw;
      const float* wk = w + ch * kh * kw;
      float* dst = y + (bn * c + ch) * oh * ow;
      // Row by row, tap by tap: the output row stays in the first-level cache and the inner loop has no tests.
      for (int64_t oy = 0; oy < oh; ++oy) {
        float* __restrict o = dst + oy * ow;
        const float init = b ? b[ch] : 0.f;
        const int64_t top = oy * sh - int64_t(d->pad_h);
        if (rowOfThree && kh == 3 && top >= 0 && top + 2 * int64_t(d->dilation_h) < h) {
          // An inner 3x3 window: all nine taps in one pass, the common case of small planes.
          const float* __restrict r0 = src + top * iw - int64_t(d->pad_w);
          const float* __restrict r1 = r0 + d->dilation_h * iw;
          const float* __restrict r2 = r1 + d->dilation_h * iw;
          const float w0 = wk[0], w1 = wk[1], w2 = wk[2], w3 = wk[3], w4 = wk[4], w5 = wk[5], w6 = wk[6],
                      w7 = wk[7], w8 = wk[8];
          for (int64_t ox = inLo; ox < inHi; ++ox)
            o[ox] = init + w0 * r0[ox] + w1 * r0[ox + 1] + w2 * r0[ox + 2] + w3 * r1[ox] + w4 * r1[ox + 1] +
                    w5 * r1[ox + 2] + w6 * r2[ox] + w7 * r2[ox + 1] + w8 * r2[ox + 2];
          // The few edge columns one by one: tiny loops per tap cost more than the arithmetic on small planes.
          auto edge = [&](int64_t ox) {
            float acc = init;
            for (int64_t j = 0; j < 3; ++j) {
              if (ox < lo[j] || ox >= hi[j]) continue;
              acc += wk[j] * r0[ox + j] + wk[3 + j] * r1[ox + j] + wk[6 + j] * r2[ox + j];
            }
            o[ox] = acc;
          };
          for (int64_t ox = 0; ox < inLo; ++ox) edge(ox);
          for (int64_t ox = inHi; ox < ow; ++ox) edge(ox);
          continue;
        }
        std::fill(o, o + ow, init);
        for (int64_t i = 0; i < kh; ++i) {
          const int64_t iy = oy * sh - int64_t(d->pad_h) + i * d->dilation_h;
          if (iy < 0 || iy >= h) continue;
          const float* wr = wk + i * kw;
          if (rowOfThree) {
            // All three taps of a row at once over the columns where each is inside: a third of the output traffic.
            const float* __restrict row = src + iy * iw - int64_t(d->pad_w);
            const float w0 = wr[0], w1 = wr[1], w2 = wr[2];
            for (int64_t ox = inLo; ox < inHi; ++ox) o[ox] += w0 * row[ox] + w1 * row[ox + 1] + w2 * row[ox + 2];
            for (int64_t j = 0; j < 3; ++j) {
              const float wv = wr[j];
              for (int64_t ox = lo[j]; ox < std::min(inLo, hi[j]); ++ox) o[ox] += wv * row[ox + j];
              for (int64_t ox = std::max(inHi, lo[j]); ox < hi[j]; ++ox) o[ox] += wv * row[ox + j];
            }
            continue;
          }
          for (int64_t j = 0; j < kw; ++j) {
            const float wv = wr[j];
            const float* __restrict row = src + iy * iw + j * d->dilation_w - int64_t(d->pad_w);
            if (sw == 1)
              for (int64_t ox = lo[j]; ox < hi[j]; ++ox) o[ox] += wv * row[ox];
            else
              for (int64_t ox = lo[j]; ox < hi[j]; ++ox) o[ox] += wv * row[ox * sw];
          }
        }
      }
    }
}

// These two leave the activation to a pass over the whole output afterwards (see nk_depthwise_forward).
__attribute__((target("avx,fma"))) void depthwiseAvxFma(const TensorDesc& in, const float* x, const TensorDesc& wd,
                                                          const float* w, const float* b, const NkConvDesc* d,
                                                          const TensorDesc& out, float* y, const NkEpilogue*,
                                                          int64_t) {
  depthwiseBody(in, x, wd, w, b, d, out, y);
}

void depthwiseBaseline(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w, const float* b,
                       const NkConvDesc* d, const TensorDesc& out, float* y, const NkEpilogue*, int64_t) {
  depthwiseBody(in, x, wd, w, b, d, out, y);
}

// The 3x3 window at stride 1 with one column of padding, where each output row is as wide as its input rows:
// whole vectors of outputs, two rows per pass so that the two middle input rows serve both. The vectors are
// the compiler's own (GCC and clang share the extension and the constant-index shuffle), so each body below gets
// the instructions of its target and the baseline never sees them.
typedef float Lanes8 __attribute__((vector_size(32)));
typedef float Lanes16 __attribute__((vector_size(64)));

template <int W>
struct Lanes;
template <>
struct Lanes<8> {
  using V = Lanes8;
  // The vector moved one lane up with a zero below, and one lane down with a zero above: the padding column.
  // Vectors go by reference: the baseline's calling convention has no such registers.
  __attribute__((always_inline)) static void up(V& r, const V& v) {
    r = __builtin_shufflevector(v, V{}, 8, 0, 1, 2, 3, 4, 5, 6);
  }
  __attribute__((always_inline)) static void down(V& r, const V& v) {
    r = __builtin_shufflevector(v, V{}, 1, 2, 3, 4, 5, 6, 7, 8);
  }
};
template <>
struct Lanes<16> {
  using V = Lanes16;
  __attribute__((always_inline)) static void up(V& r, const V& v) {
    r = __builtin_shufflevector(v, V{}, 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
  }
  __attribute__((always_inline)) static void down(V& r, const V& v) {
    r = __builtin_shufflevector(v, V{}, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  }
};

// The three taps of one input row for the outputs ox .. ox+W-1; a left or right end takes its padding from a shift.
template <int W, bool Left, bool Right>
__attribute__((always_inline)) inline void rowTaps(const float* r, int64_t ox, typename Lanes<W>::V t[3]) {
  __builtin_memcpy(&t[1], r + ox, sizeof t[1]);
  if (Left)
    Lanes<W>::up(t[0], t[1]);
  else
    __builtin_memcpy(&t[0], r + ox - 1, sizeof t[0]);
  if (Right)
    Lanes<W>::down(t[2], t[1]);
  else
    __builtin_memcpy(&t[2], r + ox + 1, sizeof t[2]);
}

// The vector at ox of Rows output rows, from the Rows + 2 input rows around them.
// The channel's activation, as nk_epilogue_apply has it: min(max(v, 0), hi) + slope * min(v, 0).
template <int W>
struct Activation {
  using V = typename Lanes<W>::V;
  bool on = false;
  V hi, slope;
  __attribute__((always_inline)) void apply(V& v) const {
    if (!on) return;
    const V zero{};
    V pos = v < zero ? zero : v;
    pos = hi < pos ? hi : pos;
    v = pos + slope * (zero < v ? zero : v);
  }
};

template <int W, int Rows, bool Left, bool Right>
__attribute__((always_inline)) inline void windowAt(const float* const* r, const typename Lanes<W>::V* k,
                                                    const typename Lanes<W>::V& init, const Activation<W>& act,
                                                    int64_t ox, float* const* o) {
  using V = typename Lanes<W>::V;
  V acc[Rows];
  for (int i = 0; i < Rows; ++i) acc[i] = init;
  for (int i = 0; i < Rows + 2; ++i) {
    V t[3];
    rowTaps<W, Left, Right>(r[i], ox, t);
    for (int a = 0; a < Rows; ++a) {
      const int kr = i - a;
      if (kr < 0 || kr > 2) continue;
      for (int j = 0; j < 3; ++j) acc[a] += k[3 * kr + j] * t[j];
    }
  }
  for (int a = 0; a < Rows; ++a) {
    act.apply(acc[a]);
    __builtin_memcpy(o[a] + ox, &acc[a], sizeof(V));
  }
}

// One pass over a row of vectors; the last vector ends at the row's end and may overlap the one before it.
template <int W, int Rows>
__attribute__((always_inline)) inline void windowRow(const float* const* r, const typename Lanes<W>::V* k,
                                                     const typename Lanes<W>::V& init, const Activation<W>& act,
                                                     int64_t width, float* const* o) {
  if (width == W) {
    windowAt<W, Rows, true, true>(r, k, init, act, 0, o);
    return;
  }
  windowAt<W, Rows, true, false>(r, k, init, act, 0, o);
  int64_t ox = W;
  for (; ox + W < width; ox += W) windowAt<W, Rows, false, false>(r, k, init, act, ox, o);
  windowAt<W, Rows, false, true>(r, k, init, act, width - W, o);
}

// Output rows per pass: two share two of their four input rows; more spill the wide registers.
constexpr int kRowsPerPass = 2;

bool window3x3Applies(const TensorDesc& in, const TensorDesc& wd, const NkConvDesc* d, const TensorDesc& out,
                      int64_t lanes) {
  return wd.dims[0] == 3 && wd.dims[1] == 3 && d->stride_w == 1 && d->stride_h == 1 && d->dilation_w == 1 &&
         d->dilation_h == 1 && d->pad_w == 1 && out.dims[0] == in.dims[0] && int64_t(in.dims[0]) >= lanes;
}

template <int W>
__attribute__((always_inline)) inline void window3x3Body(const TensorDesc& in, const float* x, const float* w,
                                                         const float* b, const NkConvDesc* d, const TensorDesc& out,
                                                         float* y, const NkEpilogue* e, int64_t c0) {
  using V = typename Lanes<W>::V;
  const int64_t n = in.dims[3], c = in.dims[2], h = in.dims[1], width = in.dims[0], oh = out.dims[1];
  // Rows above and below the image read as this zero row, so the passes have no tests.
  const std::vector<float> zeros(static_cast<size_t>(width), 0.f);
  for (int64_t bn = 0; bn < n; ++bn)
    for (int64_t ch = 0; ch < c; ++ch) {
      const float* src = x + (bn * c + ch) * h * width;
      float* dst = y + (bn * c + ch) * oh * width;
      V k[9];
      for (int i = 0; i < 9; ++i) k[i] = V{} + w[ch * 9 + i];
      const V init = V{} + (b ? b[ch] : 0.f);
      Activation<W> act;
      if (e && e->rectify) {
        act.on = true;
        act.hi = V{} + (e->clip ? e->hi : std::numeric_limits<float>::infinity());
        act.slope = V{} + (e->slopes ? e->slopes[c0 + ch] : e->slope);
      }
      auto row = [&](int64_t iy) { return iy >= 0 && iy < h ? src + iy * width : zeros.data(); };
      const int64_t top = -int64_t(d->pad_h);
      int64_t oy = 0;
      for (; oy + kRowsPerPass <= oh; oy += kRowsPerPass) {
        const float* r[kRowsPerPass + 2];
        float* o[kRowsPerPass];
        for (int i = 0; i < kRowsPerPass + 2; ++i) r[i] = row(top + oy + i);
        for (int i = 0; i < kRowsPerPass; ++i) o[i] = dst + (oy + i) * width;
        windowRow<W, kRowsPerPass>(r, k, init, act, width, o);
      }
      for (; oy < oh; ++oy) {
        const float* r[3] = {row(top + oy), row(top + oy + 1), row(top + oy + 2)};
        float* o[1] = {dst + oy * width};
        windowRow<W, 1>(r, k, init, act, width, o);
      }
    }
}

__attribute__((target("avx2,fma"))) void window3x3Avx2(const TensorDesc& in, const float* x, const TensorDesc&,
                                                        const float* w, const float* b, const NkConvDesc* d,
                                                        const TensorDesc& out, float* y, const NkEpilogue* e,
                                                        int64_t c0) {
  window3x3Body<8>(in, x, w, b, d, out, y, e, c0);
}

__attribute__((target("avx512f,avx2,fma"))) void window3x3Avx512(const TensorDesc& in, const float* x,
                                                                  const TensorDesc&, const float* w, const float* b,
                                                                  const NkConvDesc* d, const TensorDesc& out,
                                                                  float* y, const NkEpilogue* e, int64_t c0) {
  window3x3Body<16>(in, x, w, b, d, out, y, e, c0);
}

// e may be null; c0 is the first channel's index in the whole convolution (for per-channel slopes).
using DepthwiseBody = void (*)(const TensorDesc&, const float*, const TensorDesc&, const float*, const float*,
                               const NkConvDesc*, const TensorDesc&, float*, const NkEpilogue* e, int64_t c0);

// The widest body the settled features and the shape allow.
DepthwiseBody pickBody(const TensorDesc& in, const TensorDesc& wd, const NkConvDesc* d, const TensorDesc& out) {
  const KernelIsa isa = kernelIsa();
  if (isa == KernelIsa::kAvx512 && window3x3Applies(in, wd, d, out, 16)) return window3x3Avx512;
  if (isa != KernelIsa::kBaseline && window3x3Applies(in, wd, d, out, 8)) return window3x3Avx2;
  const CpuFeatures& f = cpuFeatures();
  return f.avx && f.fma ? depthwiseAvxFma : depthwiseBaseline;
}

// Image by image, runs of channels shared out among the threads, each a depthwise convolution of its own.
void parallelChannels(DepthwiseBody body, const TensorDesc& in, const float* x, const TensorDesc& wd,
                      const float* w, const float* b, const NkConvDesc* d, const TensorDesc& out, float* y,
                      const NkEpilogue* e, int32_t threads) {
  const uint64_t c = in.dims[2], inPlane = in.dims[1] * in.dims[0], outPlane = out.dims[1] * out.dims[0];
  for (uint64_t bn = 0; bn < in.dims[3]; ++bn)
    nk_parallel(int64_t(c), 1, threads, [&](int64_t c0, int64_t c1) {
      TensorDesc pin = in, pout = out;
      pin.dims[2] = pout.dims[2] = uint64_t(c1 - c0);
      pin.dims[3] = pout.dims[3] = 1;
      body(pin, x + (bn * c + uint64_t(c0)) * inPlane, wd, w + c0 * wd.dims[0] * wd.dims[1], b ? b + c0 : nullptr,
           d, pout, y + (bn * c + uint64_t(c0)) * outPlane, e, c0);
    }, 4);
}

}  // namespace

bool nk_depthwise_vectorised(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& wd, const TensorDesc& out) {
  return nk_depthwise_applies(d, in, out) && kernelIsa() != KernelIsa::kBaseline &&
         window3x3Applies(in, wd, d, out, 8);
}

void nk_depthwise_forward(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w, const float* b,
                          const NkConvDesc* d, const TensorDesc& out, float* y, int32_t threads,
                          const NkEpilogue* e) {
  const DepthwiseBody body = pickBody(in, wd, d, out);
  const bool fused = body != depthwiseAvxFma && body != depthwiseBaseline;
  const double flops =
      2.0 * double(out.dims[3] * out.dims[2] * out.dims[1] * out.dims[0] * wd.dims[1] * wd.dims[0]);
  const int32_t useful = nk_threads_for(threads, flops);
  if (useful <= 1)
    body(in, x, wd, w, b, d, out, y, e, 0);
  else
    parallelChannels(body, in, x, wd, w, b, d, out, y, e, useful);
  if (e && !fused) nk_epilogue_apply(*e, out, y, threads);
}

}  // namespace hpc::nxrwrapper
