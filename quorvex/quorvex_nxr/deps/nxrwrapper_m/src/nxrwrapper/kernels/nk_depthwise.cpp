#include "nxrwrapper/kernels/nk_depthwise.h"

#include <algorithm>

namespace hpc::nxrwrapper {

bool nk_depthwise_applies(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& out) {
  return d->group > 1 && in.dims[2] == d->group && out.dims[2] == d->group;
}

void nk_depthwise_forward(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w, const float* b,
                          const NkConvDesc* d, const TensorDesc& out, float* y) {
  const int64_t n = in.dims[3], c = in.dims[2], h = in.dims[1], iw = in.dims[0];
  const int64_t oh = out.dims[1], ow = out.dims[0];
  const int64_t kh = wd.dims[1], kw = wd.dims[0];
  const int64_t sh = d->stride_h, sw = d->stride_w;
  for (int64_t bn = 0; bn < n; ++bn)
    for (int64_t ch = 0; ch < c; ++ch) {
      const float* src = x + (bn * c + ch) * h * iw;
      const float* wk = w + ch * kh * kw;
      float* dst = y + (bn * c + ch) * oh * ow;
      std::fill(dst, dst + oh * ow, b ? b[ch] : 0.f);
      // Tap by tap over the output columns whose input lies inside the image, so the inner loop has no tests.
      for (int64_t j = 0; j < kw; ++j) {
        const int64_t offx = j * d->dilation_w - int64_t(d->pad_w);
        int64_t lo = offx >= 0 ? 0 : (-offx + sw - 1) / sw;
        int64_t hi = iw - offx <= 0 ? 0 : (iw - offx + sw - 1) / sw;
        lo = std::min(lo, ow);
        hi = std::max(lo, std::min(hi, ow));
        for (int64_t i = 0; i < kh; ++i) {
          const float wv = wk[i * kw + j];
          for (int64_t oy = 0; oy < oh; ++oy) {
            const int64_t iy = oy * sh - int64_t(d->pad_h) + i * d->dilation_h;
            if (iy < 0 || iy >= h) continue;
            const float* row = src + iy * iw + offx;
            float* o = dst + oy * ow;
            if (sw == 1)
              for (int64_t ox = lo; ox < hi; ++ox) o[ox] += wv * row[ox];
            else
              for (int64_t ox = lo; ox < hi; ++ox) o[ox] += wv * row[ox * sw];
          }
        }
      }
    }
}

}  // namespace hpc::nxrwrapper
