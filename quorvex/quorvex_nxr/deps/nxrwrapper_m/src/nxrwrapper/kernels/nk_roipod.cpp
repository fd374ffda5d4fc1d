/*
 * Averages bilinear samples on a sub-grid of each region bin, and separately maps points from
 * pooled-grid units into rectangles. For pooling, a region row is scaled to feature coordinates,
 * gridSize picks the samples per axis, and addSample accumulates up to four channels at once into
 * a small buffer that is then divided by the sample count. The point mapping shares none of this
 * state.
 */
#include "nxrwrapper/kernels/nk_roipod.h"

#include <algorithm>
#include <cmath>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_region_math.h"

namespace hpc::nxrwrapper {

namespace {

// Adds the bilinear sample at (y, x) of `channels` planes (plane stride hw) to acc.
void addSample(const float* f, int64_t channels, int64_t h, int64_t w, float y, float x, float* acc) {
  // Written so that a NaN coordinate adds nothing rather than reaching an integer conversion.
  if (!(y >= -1.f && y <= float(h) && x >= -1.f && x <= float(w))) return;
  // Up to one pixel outside the map is accepted and snapped to the border.
  if (y <= 0.f) y = 0.f;
  if (x <= 0.f) x = 0.f;
  int64_t yl = int64_t(y), xl = int64_t(x), yh, xh;
  // On the last row both neighbours are that row and the fraction becomes 0, so nothing below it
  // is read: with h = 4, y = 3.6 becomes 3 with yl = yh = 3.
  if (yl >= h - 1) {
    yl = yh = h - 1;
    y = float(yl);
  } else {
    yh = yl + 1;
  }
  if (xl >= w - 1) {
    xl = xh = w - 1;
    x = float(xl);
  } else {
    xh = xl + 1;
  }
  const float ly = float(double(y) - double(yl)), lx = float(double(x) - double(xl));
  const float hy = float(1.0 - double(ly)), hx = float(1.0 - double(lx));
  const float w1 = hy * hx, w2 = hy * lx, w3 = ly * hx, w4 = ly * lx;
  const int64_t plane = h * w;
  for (int64_t c = 0; c < channels; ++c) {
    const float* p = f + c * plane;
    acc[c] += w1 * p[yl * w + xl] + w2 * p[yl * w + xh] + w3 * p[yh * w + xl] + w4 * p[yh * w + xh];
  }
}

// A positive sampleNum is used as given; otherwise the count follows the bin size, so 2.3 gives 3.
// The cap is applied while still in float, so a huge bin never reaches the integer conversion.
int64_t gridSize(int32_t sampleNum, float bin) {
  if (sampleNum > 0) return sampleNum;
  const float c = std::ceil(bin);
  return c >= 1.f ? std::min<int64_t>(int64_t(std::min(c, float(kMaxRoiPodSamples))), kMaxRoiPodSamples) : 0;
}

}  // namespace

int32_t nk_roialignpod_forward(const NkRoiPodDesc& d, const TensorDesc& features, const float* x,
                               const TensorDesc& rois, const float* r, const TensorDesc& out, float* y) {
  if (d.pooled_w == 0 || d.pooled_h == 0 || features.dataType != kFloat32 || out.dataType != kFloat32)
    return kInvalidArguments;
  const int64_t W = int64_t(features.dims[0]), H = int64_t(features.dims[1]), C = int64_t(features.dims[2]);
  const uint64_t rowStride = rois.dims[0] * rois.dims[1] * rois.dims[2];
  const uint64_t R = rois.dims[3];
  if (rowStride < 5 || W == 0 || H == 0 || out.dims[0] != d.pooled_w || out.dims[1] != d.pooled_h ||
      out.dims[2] != uint64_t(C) || out.dims[3] != R)
    return kInvalidArguments;
  if (out.count == 0) return kSuccess;
  if (!x || !r || !y) return kNullPointer;
  const int64_t pw = int64_t(d.pooled_w), ph = int64_t(d.pooled_h);
  const float s = d.spatial_scale;
  for (uint64_t i = 0; i < R; ++i) {
    const float* row = r + i * rowStride;
    const int64_t b = region::batchIndex(row[0], features.dims[3]);
    // Stops at the first bad region; results of earlier regions have already been written.
    if (b < 0) return kIndexOutOfBound;
    const float x1s = s * row[1], y1s = s * row[2];
    const float rw = s * row[3] - x1s, rh = s * row[4] - y1s;
    // The comparison also turns a NaN extent into 1. Bins thus stay above 0, the adaptive grid has
    // at least one sample and count cannot be 0.
    const float roiW = rw > 1.f ? rw : 1.f, roiH = rh > 1.f ? rh : 1.f;
    const float binH = roiH / float(ph), binW = roiW / float(pw);
    const int64_t gh = gridSize(d.sample_num, binH), gw = gridSize(d.sample_num, binW);
    const float count = float(gh * gw);
    const float* image = x + b * C * H * W;
    float* o = y + i * uint64_t(C * ph * pw);
    // Four channels per sample position: the weights of a point are worked out once for the group.
    for (int64_t c0 = 0; c0 < C; c0 += 4) {
      const int64_t n = std::min<int64_t>(4, C - c0);
      for (int64_t py = 0; py < ph; ++py)
        for (int64_t px = 0; px < pw; ++px) {
          float acc[4] = {0.f, 0.f, 0.f, 0.f};
          for (int64_t iy = 0; iy < gh; ++iy) {
            // Samples sit at the centres of the sub-cells: binH 2 with gh 2 gives offsets 0.5 and
            // 1.5 from the bin's start.
            const float sy = (float(iy) + 0.5f) * (binH / float(gh)) + (float(py) * binH + y1s);
            for (int64_t ix = 0; ix < gw; ++ix) {
              const float sx = (float(ix) + 0.5f) * (binW / float(gw)) + (float(px) * binW + x1s);
              addSample(image + c0 * H * W, n, H, W, sy, sx, acc);
            }
          }
          // The divisor is the full grid size, so samples that addSample rejected as outside the
          // map pull the average towards 0.
          for (int64_t c = 0; c < n; ++c) o[((c0 + c) * ph + py) * pw + px] = acc[c] / count;
        }
    }
  }
  return kSuccess;
}

// Both point arrays advance by one pair per step across images, while the rectangle changes only
// with i. A rectangle row starts directly with x1, without an image index. For x1 = 10, x2 = 30
// and pooledW = 4, px = 1 maps to 20 * 0.25 + 10 = 15.
void nk_roitransform_forward(uint64_t n, uint64_t k, int64_t pooledW, int64_t pooledH, const float* points,
                             const float* rects, uint64_t rectStride, float* out) {
  const float fw = float(pooledW), fh = float(pooledH);
  for (uint64_t i = 0; i < n; ++i) {
    const float* rc = rects + i * rectStride;
    for (uint64_t j = 0; j < k; ++j, points += 2, out += 2) {
      const float px = points[0], py = points[1];
      out[0] = (rc[2] - rc[0]) * (px / fw) + rc[0];
      out[1] = (rc[3] - rc[1]) * (py / fh) + rc[1];
    }
  }
}

}  // namespace hpc::nxrwrapper
