/*
 * Pools each region into a square grid where every grid cell samples its own feature channel by
 * bilinear interpolation. The forward pass first runs the same check that callers can use on their
 * own, then computes each output value independently from its flat index. Borders stay fractional
 * instead of being rounded to whole cells, and each result is the mean of the samples that fell
 * inside its bin.
 */
#include "nxrwrapper/kernels/nk_psroialign.h"

#include <algorithm>
#include <cmath>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_region_math.h"

namespace hpc::nxrwrapper {
namespace {

// Keeps NaN as NaN: a bin with a NaN border then takes no sample.
inline float clampTo(float v, float hi) { return v < 0.f ? 0.f : (v > hi ? hi : v); }

// Bilinear value at (y, x), both already inside [0, H-1] x [0, W-1].
float bilinear(const float* p, int64_t H, int64_t W, float y, float x) {
  // Truncation acts as a floor because the coordinates are not negative. At the last row or column
  // both neighbours become that same line, so nothing past the plane is read, even when H or W is
  // 1. For y = 1.25 in a taller plane, row 1 weighs 0.75 and row 2 weighs 0.25.
  int64_t yLow = int64_t(y), xLow = int64_t(x), yHigh, xHigh;
  if (yLow >= H - 1) {
    yLow = yHigh = H - 1;
    y = float(yLow);
  } else {
    yHigh = yLow + 1;
  }
  if (xLow >= W - 1) {
    xLow = xHigh = W - 1;
    x = float(xLow);
  } else {
    xHigh = xLow + 1;
  }
  const float ly = y - float(yLow), lx = x - float(xLow), hy = 1.f - ly, hx = 1.f - lx;
  return hy * hx * p[yLow * W + xLow] + hy * lx * p[yLow * W + xHigh] + ly * hx * p[yHigh * W + xLow] +
         ly * lx * p[yHigh * W + xHigh];
}

}  // namespace

int32_t nk_psroialign_check(const NkPsRoiAlignDesc& d, const TensorDesc& features, const TensorDesc& rois,
                            const TensorDesc& out) {
  if (d.output_dim <= 0 || d.group_size <= 0) return kInvalidArguments;
  if (features.ndims != 4 || rois.ndims != 4 || out.ndims != 4) return kInvalidArguments;
  // A non-empty plane is required because the forward pass clamps to H - 1 and W - 1.
  if (features.dims[0] == 0 || features.dims[1] == 0) return kInvalidArguments;
  // A region is one outermost entry of the rois, and its first five values are read: batch index,
  // x1, y1, x2, y2.
  if (rois.dims[0] * rois.dims[1] * rois.dims[2] < 5) return kInvalidArguments;
  if (features.dataType != kFloat32 || rois.dataType != kFloat32 || out.dataType != kFloat32) return kNotSupported;
  const uint64_t g = uint64_t(d.group_size), od = uint64_t(d.output_dim);
  if (features.dims[2] < od * g * g) return kMismatchedDimensions;
  if (out.dims[0] != g || out.dims[1] != g || out.dims[2] != od || out.dims[3] != rois.dims[3])
    return kMismatchedDimensions;
  return kSuccess;
}

int32_t nk_psroialign_forward(const void*, const NkPsRoiAlignDesc& d, const TensorDesc& features, const float* x,
                              const TensorDesc& rois, const float* r, const TensorDesc& out, float* y) {
  const int32_t status = nk_psroialign_check(d, features, rois, out);
  if (status != kSuccess) return status;
  if (out.count == 0) return kSuccess;
  if (!x || !r || !y) return kNullPointer;
  const int64_t W = int64_t(features.dims[0]), H = int64_t(features.dims[1]), C = int64_t(features.dims[2]);
  const uint64_t stride = rois.dims[0] * rois.dims[1] * rois.dims[2];
  const int64_t g = d.group_size, od = d.output_dim, n = d.sample_num;
  const float s = d.spatial_scale, maxY = float(H - 1), maxX = float(W - 1);
  const float stepDivisor = float(n) + 1.f;
  for (uint64_t i = 0; i < out.count; ++i) {
    // Splits the flat index into column, row, channel and region. With g = 3 and od = 2, i = 22 is
    // column 1, row 1, channel 0 of region 1, since 18 + 0 + 3 + 1 = 22.
    const int64_t pw = int64_t(i) % g, ph = int64_t(i) / g % g, ct = int64_t(i) / (g * g) % od;
    const uint64_t ri = i / uint64_t(g * g * od);
    const float* roi = r + ri * stride;
    const int64_t b = region::batchIndex(roi[0], uint64_t(features.dims[3]));
    // A bad batch index stops the whole call, and the values already computed for earlier indices
    // stay in y.
    if (b < 0) return kIndexOutOfBound;
    const float y0 = s * roi[2], x0 = s * roi[1];
    // The far edge is inclusive, so one pixel is added before scaling: 16 to 47 at scale 1/16
    // gives 48/16 - 1 = 2. The minimum of 0.1 keeps the bins from having no width.
    const float roiW = float(std::max((double(roi[3]) + 1.0) * s - x0, 0.1));
    const float roiH = float(std::max((double(roi[4]) + 1.0) * s - y0, 0.1));
    const float binH = roiH / float(g), binW = roiW / float(g);
    const float hs = clampTo(float(ph) * binH + y0, maxY), he = clampTo(float(ph + 1) * binH + y0, maxY);
    const float ws = clampTo(float(pw) * binW + x0, maxX), we = clampTo(float(pw + 1) * binW + x0, maxX);
    const float* plane = x + ((b * C) + (ct * g + ph) * g + pw) * H * W;
    // Dividing by n + 1 puts the samples strictly between the bin's borders: a bin of 2 with 3
    // samples takes offsets 0.5, 1 and 1.5. The step comes from the unclamped bin, so one cut off
    // by the map edge takes fewer samples, not denser ones.
    const float stepH = binH / stepDivisor, stepW = binW / stepDivisor;
    float sum = 0.f;
    int64_t taken = 0;
    // Samples grow along each axis, so the first one at or past the bin's end ends that axis.
    for (int64_t iy = 1; iy <= n; ++iy) {
      float sy = hs + float(iy) * stepH;
      if (!(sy < he)) break;
      if (sy < -0.5f || sy > float(H) - 0.5f) continue;
      sy = std::max(sy, 0.f);
      for (int64_t ix = 1; ix <= n; ++ix) {
        float sx = ws + float(ix) * stepW;
        if (!(sx < we)) break;
        if (sx < -0.5f || sx > float(W) - 0.5f) continue;
        sx = std::max(sx, 0.f);
        // Both coordinates are below the clamped bin ends here, which meets the range that
        // bilinear expects.
        sum += bilinear(plane, H, W, sy, sx);
        ++taken;
      }
    }
    // Dividing by the samples taken, not by n * n, keeps the mean correct for cut bins. A bin
    // outside the map, or a sample_num of 0 or less, takes none and gives 0.
    y[i] = taken ? sum / float(taken) : 0.f;
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
