/*
 * Provides unpooling, which spreads a small map over a larger one, and bilinear sampling of an
 * image at positions given by a grid, along with shape and argument checks. Unpooling clears its
 * output and then either stores each input at one position or adds it over a window. Sampling
 * computes each output pixel from up to four image pixels, counting those outside as 0. The last
 * function is a check alone.
 */
#include "nxrwrapper/kernels/nk_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

bool fourDims(const Tensor* t) { return t && t->desc().ndims == 4; }

// The output position recorded for input element i; -1 for a float that names no position of a plane of
// `plane` values (NaN, negative or too large to convert).
int64_t maskPosition(const Tensor& mask, const void* data, uint64_t i, uint64_t plane) {
  // A 32-bit integer position is returned as it is, negative or too large included; nk_unpool_run
  // tests the range before writing.
  if (mask.dataType() == kInt32) return static_cast<const int32_t*>(data)[i];
  const float v = static_cast<const float*>(data)[i];
  return v >= 0.f && double(v) < double(plane) ? int64_t(v) : -1;
}

// Spreads v over the window [hs, he) x [ws, we) as AVE and TILE do.
void spread(float v, int64_t hs, int64_t he, int64_t ws, int64_t we, const NkUnpoolDesc& d, int64_t Ho, int64_t Wo,
            float* plane) {
  // A window partly in the padding still divides by its full area: v = 8 over rows [-1, 1) and
  // columns [0, 2) has area 4, so method 1 adds 2 to each of the two cells left after clipping.
  const int64_t pool = (he - hs) * (we - ws);  // before clipping
  hs = std::max<int64_t>(hs, 0);
  ws = std::max<int64_t>(ws, 0);
  he = std::min(he, Ho);
  we = std::min(we, Wo);
  if (he <= hs || we <= ws) return;
  const float add = d.method == 1 ? v / float(pool) : v;
  for (int64_t r = hs; r < he; ++r)
    for (int64_t c = ws; c < we; ++c) plane[r * Wo + c] += add;
}

}  // namespace

// A size tensor takes precedence, then explicit sizes if both are non-negative, then the inverse
// of the pooling formula: height 4 with stride 2, kernel 2 and no padding gives 3 * 2 + 2 = 8.
int32_t nk_unpool_shape(const NkUnpoolDesc& d, const Tensor& in, const Tensor* size, uint64_t out[4]) {
  int64_t h, w;
  if (size) {
    h = int64_t(size->height());
    w = int64_t(size->width());
  } else if (d.unpoolH >= 0 && d.unpoolW >= 0) {
    h = d.unpoolH;
    w = d.unpoolW;
  } else {
    h = (int64_t(in.height()) - 1) * d.strideH - 2 * d.padH + d.kernelH;
    w = (int64_t(in.width()) - 1) * d.strideW - 2 * d.padW + d.kernelW;
  }
  // Must precede the unsigned conversions, where a negative size would turn into a huge one.
  if (h < 1 || w < 1 || h > kMaxDimension || w > kMaxDimension) return kInvalidArguments;
  out[0] = uint64_t(w);
  out[1] = uint64_t(h);
  out[2] = in.channels();
  out[3] = in.batch();
  return saneShape(out, 4) ? kSuccess : kInvalidArguments;
}

int32_t nk_unpool_run(const NkUnpoolDesc& d, const Tensor& in, const float* x, const Tensor* mask,
                      const void* maskData, const Tensor& out, float* y) {
  if (in.dataType() != kFloat32 || out.dataType() != kFloat32) return kNotSupported;
  if (!x || !y || (mask && (!maskData || mask->count() < in.count()))) return kInvalidArguments;
  // Returning before the fill leaves y exactly as it was.
  if (d.method < 0 || d.method > 2) return kSuccess;  // another method writes nothing
  const int64_t H = int64_t(in.height()), W = int64_t(in.width()), Ho = int64_t(out.height()),
                Wo = int64_t(out.width());
  const uint64_t planes = in.channels() * in.batch(), plane = uint64_t(Ho * Wo);
  std::fill(y, y + planes * plane, 0.f);
  for (uint64_t p = 0; p < planes; ++p) {
    float* dst = y + p * plane;
    for (int64_t h = 0; h < H; ++h)
      for (int64_t w = 0; w < W; ++w) {
        // One running index serves both the input and the mask, hence the earlier demand that the
        // mask hold at least as many elements.
        const uint64_t i = (p * uint64_t(H) + uint64_t(h)) * uint64_t(W) + uint64_t(w);
        const float v = x[i];
        const int64_t hs = h * d.strideH - d.padH, ws = w * d.strideW - d.padW;
        if (d.method == 0) {
          int64_t pos;
          if (mask) {
            pos = maskPosition(*mask, maskData, i, plane);
          } else {
            // Without a mask the value goes to the window's top-left corner, moved into the plane
            // when padding puts it outside.
            const int64_t r = std::max<int64_t>(std::min(hs, Ho - 1), 0);
            const int64_t c = std::max<int64_t>(std::min(ws, Wo - 1), 0);
            pos = r * Wo + c;
          }
          // Positions are relative to the current plane. If several inputs name the same one, the
          // last in row order stays, as this stores and does not add.
          if (pos >= 0 && uint64_t(pos) < plane) dst[pos] = v;
        } else {
          // The window's end is cut at the padded edge before spread measures its area. With Ho =
          // 5, stride 2, kernel 2 and no padding, h = 2 covers only row 4, so method 1 divides by
          // one row and not two.
          spread(v, hs, std::min(hs + d.kernelH, Ho + d.padH), ws, std::min(ws + d.kernelW, Wo + d.padW), d, Ho, Wo,
                 dst);
        }
      }
  }
  return kSuccess;
}

int32_t nk_bilinear_sample_shape(const Tensor* grid, const Tensor* image, uint64_t out[4]) {
  if (!grid || !image || !out) return kInvalidArguments;
  for (int i = 0; i < 4; ++i) out[i] = image->dim(i);
  return kSuccess;
}

int32_t nk_bilinear_sample_check(const Tensor* grid, const Tensor* image, const Tensor* top) {
  if (!grid || !image || !top) return kInvalidArguments;
  const int32_t type = image->dataType();
  if (type != kFloat16 && type != kFloat32 && type != kFloat64) return kInvalidArguments;
  if (grid->dataType() != type || top->dataType() != type) return kInvalidArguments;
  if (!fourDims(image) || !fourDims(top) || !fourDims(grid)) return kInvalidArguments;
  for (int i = 0; i < 4; ++i)
    if (top->dim(i) != image->dim(i)) return kInvalidArguments;
  if (image->width() != grid->width() || image->height() != grid->height()) return kInvalidArguments;
  // The sampler reads two planes of each image's grid.
  if (grid->channels() < 2 || grid->batch() != image->batch()) return kInvalidArguments;
  return kSuccess;
}

int32_t nk_bilinear_sample_run(const Tensor& grid, const float* g, const Tensor& image, const float* x,
                               const Tensor& top, float* y) {
  // The type is tested before the general check so that a 16- or 64-bit image reports not
  // supported and not invalid arguments.
  if (image.dataType() != kFloat32) return kNotSupported;
  if (nk_bilinear_sample_check(&grid, &image, &top) != kSuccess || !g || !x || !y) return kInvalidArguments;
  const int64_t H = int64_t(image.height()), W = int64_t(image.width()), C = int64_t(image.channels());
  const uint64_t plane = uint64_t(H * W);
  for (uint64_t n = 0; n < image.batch(); ++n) {
    // The grid's first plane holds vertical positions and the second horizontal ones. Stepping by
    // the grid's own channel count skips further planes.
    const float* gy = g + n * grid.channels() * plane;
    const float* gx = gy + plane;
    const float* img = x + n * uint64_t(C) * plane;
    float* out = y + n * uint64_t(C) * plane;
    for (int64_t h = 0; h < H; ++h)
      for (int64_t w = 0; w < W; ++w) {
        const uint64_t at = uint64_t(h * W + w);
        // Grid values from -1 to 1 span the first to the last pixel centre: with W = 5, 0 maps to
        // column 2 and 1 to column 4.
        const float sx = (gx[at] + 1.f) * float(W - 1) * 0.5f, sy = (gy[at] + 1.f) * float(H - 1) * 0.5f;
        // Far outside the image every corner is outside: no integer conversion of a huge value.
        if (!(std::fabs(sx) < float(kMaxDimension)) || !(std::fabs(sy) < float(kMaxDimension))) {
          for (int64_t c = 0; c < C; ++c) out[uint64_t(c) * plane + at] = 0.f;
          continue;
        }
        int64_t x0 = int64_t(sx), y0 = int64_t(sy);
        // Conversion truncates towards zero, so negatives need one less: -0.25 gives x0 = -1 and
        // lx = 0.75. An exact -2 gives x0 = -3 and lx = 1, which still puts the full weight on
        // column -2.
        if (sx < 0) --x0;
        if (sy < 0) --y0;
        const float lx = sx - float(x0), ly = sy - float(y0);
        // Corners are tested one by one, so a sample just outside fades out: at sx = -0.25 only
        // column 0 counts, with weight 0.75.
        const bool inX0 = x0 >= 0 && x0 < W, inX1 = x0 + 1 >= 0 && x0 + 1 < W;
        const bool inY0 = y0 >= 0 && y0 < H, inY1 = y0 + 1 >= 0 && y0 + 1 < H;
        const float w00 = (1 - lx) * (1 - ly), w01 = lx * (1 - ly), w10 = (1 - lx) * ly, w11 = lx * ly;
        for (int64_t c = 0; c < C; ++c) {
          const float* I = img + uint64_t(c) * plane;
          auto at2 = [&](int64_t r, int64_t col) { return I[r * W + col]; };
          float v = 0.f;
          if (inY0 && inX0) v += w00 * at2(y0, x0);
          if (inY0 && inX1) v += w01 * at2(y0, x0 + 1);
          if (inY1 && inX0) v += w10 * at2(y0 + 1, x0);
          if (inY1 && inX1) v += w11 * at2(y0 + 1, x0 + 1);
          out[uint64_t(c) * plane + at] = v;
        }
      }
  }
  return kSuccess;
}

// Only the presence of bottom0 is tested; shape and type conditions concern bottom4, whose four
// extents must equal those of top.
int32_t nk_absa_check(const Tensor* bottom0, const Tensor* bottom4, const Tensor* top) {
  if (!bottom0 || !bottom4 || !top) return kInvalidArguments;
  if (!fourDims(bottom4) || !fourDims(top)) return kInvalidArguments;
  for (int i = 0; i < 4; ++i)
    if (bottom4->dim(i) != top->dim(i)) return kInvalidArguments;
  return bottom4->dataType() == kFloat32 || bottom4->dataType() == kFloat16 ? kSuccess : kInvalidArguments;
}

}  // namespace hpc::nxrwrapper
