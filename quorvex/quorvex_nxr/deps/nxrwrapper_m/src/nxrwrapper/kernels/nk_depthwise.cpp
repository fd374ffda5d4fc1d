#include "nxrwrapper/kernels/nk_depthwise.h"

#include <algorithm>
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

__attribute__((target("avx,fma"))) void depthwiseAvxFma(const TensorDesc& in, const float* x, const TensorDesc& wd,
                                                          const float* w, const float* b, const NkConvDesc* d,
                                                          const TensorDesc& out, float* y) {
  depthwiseBody(in, x, wd, w, b, d, out, y);
}

void depthwiseBaseline(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w, const float* b,
                       const NkConvDesc* d, const TensorDesc& out, float* y) {
  depthwiseBody(in, x, wd, w, b, d, out, y);
}

}  // namespace

void nk_depthwise_forward(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w, const float* b,
                          const NkConvDesc* d, const TensorDesc& out, float* y, int32_t threads) {
  const CpuFeatures& f = cpuFeatures();
  const auto body = f.avx && f.fma ? depthwiseAvxFma : depthwiseBaseline;
  const double flops = 2.0 * double(out.dims[2] * out.dims[1] * out.dims[0] * wd.dims[1] * wd.dims[0]);
  threads = nk_threads_for(threads, flops);
  if (threads <= 1 || in.dims[3] != 1) {
    body(in, x, wd, w, b, d, out, y);
    return;
  }
  // One image: a run of channels per thread, each a depthwise convolution of its own.
  const uint64_t c = in.dims[2], inPlane = in.dims[1] * in.dims[0], outPlane = out.dims[1] * out.dims[0];
  nk_parallel(int64_t(c), 1, threads, [&](int64_t c0, int64_t c1) {
    TensorDesc pin = in, pout = out;
    pin.dims[2] = pout.dims[2] = uint64_t(c1 - c0);
    body(pin, x + c0 * inPlane, wd, w + c0 * wd.dims[0] * wd.dims[1], b ? b + c0 : nullptr, d, pout,
         y + c0 * outPlane);
  });
}

}  // namespace hpc::nxrwrapper
