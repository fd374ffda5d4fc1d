#include "nxrwrapper/kernels/nk_gemm.h"

#include <cblas.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"

namespace hpc::nxrwrapper {

namespace {

bool isPointwise(const NkConvDesc* d, const TensorDesc& w) {
  return w.dims[0] == 1 && w.dims[1] == 1 && d->stride_w == 1 && d->stride_h == 1 && d->pad_w == 0 &&
         d->pad_h == 0;
}

// The engine parallelises above the kernels; OpenBLAS's own pool would only oversubscribe the cores.
void singleThreadedBlas() {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

}  // namespace

void nk_sgemm(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb, float beta,
              float* c, int64_t ldc) {
  singleThreadedBlas();
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, blasint(m), blasint(n), blasint(k), 1.f, a, blasint(lda), b,
              blasint(ldb), beta, c, blasint(ldc));
}

void nk_sgemm_shared(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* b, int64_t ldb,
                   float beta, float* c, int64_t ldc, int32_t threads) {
  // Columns in multiples of 64: every piece keeps all rows of A, so each element sees the same products in
  // the same order as with one thread.
  nk_parallel(n, 64, nk_threads_for(threads, 2.0 * double(m) * double(n) * double(k)), [&](int64_t c0, int64_t c1) {
    if (c1 > c0) nk_sgemm(m, c1 - c0, k, a, lda, b + c0, ldb, beta, c + c0, ldc);
  });
}

namespace {

// Output rows per column band: a column matrix larger than the second-level cache is built and multiplied band
// by band, each band still wide enough for sgemm to run at speed.
int64_t bandRows(int64_t k, int64_t oh, int64_t ow) {
  constexpr int64_t kCacheFloats = (1 << 20) / sizeof(float), kMinColumns = 512;
  if (k * oh * ow <= 2 * kCacheFloats) return oh;
  const int64_t rows = std::max(kCacheFloats / (k * ow), (kMinColumns + ow - 1) / ow);
  return std::max<int64_t>(1, std::min(rows, oh));
}

}  // namespace

uint64_t nk_gemm_conv_workspace(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& w,
                                const TensorDesc& out) {
  if (isPointwise(d, w)) return 0;
  const int64_t k = int64_t(in.dims[2] / d->group * w.dims[0] * w.dims[1]);
  return uint64_t(k * bandRows(k, int64_t(out.dims[1]), int64_t(out.dims[0]))) * out.dims[0] * sizeof(float);
}

void nk_im2col_rows(const float* x, int64_t c, int64_t h, int64_t wd, const NkConvDesc* d, int64_t kh, int64_t kw,
                    int64_t y0, int64_t y1, int64_t ow, float* col) {
  const int64_t oh = y1 - y0;
  const int64_t sh = d->stride_h, sw = d->stride_w, ph = d->pad_h, pw = d->pad_w;
  for (int64_t ch = 0; ch < c; ++ch)
    for (int64_t i = 0; i < kh; ++i)
      for (int64_t j = 0; j < kw; ++j) {
        float* row = col + ((ch * kh + i) * kw + j) * oh * ow;
        const int64_t offx = j * d->dilation_w - pw;
        // Output columns whose input column lies inside the image: [lo, hi).
        int64_t lo = offx >= 0 ? 0 : (-offx + sw - 1) / sw;
        int64_t hi = wd - offx <= 0 ? 0 : (wd - offx + sw - 1) / sw;
        lo = std::min(lo, ow);
        hi = std::max(lo, std::min(hi, ow));
        for (int64_t y = 0; y < oh; ++y) {
          float* dst = row + y * ow;
          const int64_t iy = (y0 + y) * sh - ph + i * d->dilation_h;
          if (iy < 0 || iy >= h) {
            std::memset(dst, 0, size_t(ow) * sizeof(float));
            continue;
          }
          const float* src = x + (ch * h + iy) * wd + offx;
          for (int64_t xo = 0; xo < lo; ++xo) dst[xo] = 0.f;
          if (sw == 1)
            std::memcpy(dst + lo, src + lo, size_t(hi - lo) * sizeof(float));
          else
            for (int64_t xo = lo; xo < hi; ++xo) dst[xo] = src[xo * sw];
          for (int64_t xo = hi; xo < ow; ++xo) dst[xo] = 0.f;
        }
      }
}

int32_t nk_gemm_conv_forward(const TensorDesc& in, const float* x, const TensorDesc& wd, const float* w,
                             const float* b, const NkConvDesc* d, void* workspace, const TensorDesc& out, float* y,
                             int32_t threads, const NkEpilogue* e) {
  const int64_t n = in.dims[3], c = in.dims[2], h = in.dims[1], iw = in.dims[0];
  const int64_t oc = out.dims[2], oh = out.dims[1], ow = out.dims[0];
  const int64_t kh = wd.dims[1], kw = wd.dims[0], g = d->group;
  const int64_t cg = c / g, ocg = oc / g;
  const bool pointwise = isPointwise(d, wd);
  if (!pointwise && !workspace) return kNullPointer;
  const int64_t k = cg * kh * kw, plane = oh * ow, band = bandRows(k, oh, ow);
  for (int64_t bn = 0; bn < n; ++bn)
    for (int64_t gi = 0; gi < g; ++gi) {
      const float* src = x + (bn * c + gi * cg) * h * iw;
      float* dst = y + (bn * oc + gi * ocg) * plane;
      if (pointwise) {
        nk_sgemm_shared(ocg, plane, k, w + gi * ocg * k, k, src, plane, 0.f, dst, plane, threads);
        continue;
      }
      // Output rows of a band are contiguous in every output plane, so a band is one sgemm with ldc = plane.
      float* col = static_cast<float*>(workspace);
      for (int64_t y0 = 0; y0 < oh; y0 += band) {
        const int64_t y1 = std::min(oh, y0 + band), cols = (y1 - y0) * ow;
        // The column matrix's rows of each input channel are made on their own.
        nk_parallel(cg, 1, nk_threads_for_elements(threads, double(k * cols)), [&](int64_t c0, int64_t c1) {
          nk_im2col_rows(src + c0 * h * iw, c1 - c0, h, iw, d, kh, kw, y0, y1, ow, col + c0 * kh * kw * cols);
        });
        nk_sgemm_shared(ocg, cols, k, w + gi * ocg * k, k, col, cols, 0.f, dst + y0 * ow, plane, threads);
      }
    }
  // After the products rather than as their starting values: one pass over the output instead of a fill, the
  // products' read of it, and the activation's pass.
  nk_bias_epilogue_apply(b, e, out, y, threads);
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
