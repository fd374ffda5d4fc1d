/*
 * Pools every region into a pooled_h x pooled_w grid per channel, where a bin is the maximum of
 * the bilinearly interpolated feature plane over the bin's rectangle. nk_roialign_forward runs the
 * check, scales each ROI to feature pixels, cuts it into bins and hands them to binMaximum, which
 * reads pixels through Plane. Plane clamps its indices, so regions beyond the image see the edge
 * pixels repeated. Results are written in sequence, so the loop order has to follow the output
 * layout.
 */
#include "nxrwrapper/kernels/nk_roialign.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_region_math.h"

namespace hpc::nxrwrapper {
namespace {

// An integral row or column position clamped into [0, n-1]; NaN and -inf give 0, +inf n-1, so no
// coordinate, however far outside, is ever converted out of range.
inline int64_t clampIndex(double v, int64_t n) {
  if (!(v > 0)) return 0;
  if (v >= double(n - 1)) return n - 1;
  return int64_t(v);
}

class Plane {
 public:
  Plane(const float* p, int64_t h, int64_t w) : p_(p), h_(h), w_(w) {}
  double at(double row, double col) const { return p_[clampIndex(row, h_) * w_ + clampIndex(col, w_)]; }
  // Clamped index range of the integer positions [lo, hi]; empty when lo > hi (or either is NaN).
  // Clamping is monotone, so these are exactly the distinct pixels the unclamped range reads.
  bool rows(double lo, double hi, int64_t* a, int64_t* b) const { return range(lo, hi, h_, a, b); }
  bool cols(double lo, double hi, int64_t* a, int64_t* b) const { return range(lo, hi, w_, a, b); }

 private:
  // With n = 10, positions 12 to 15 collapse to 9 to 9, so even a huge region costs at most n
  // positions per axis.
  static bool range(double lo, double hi, int64_t n, int64_t* a, int64_t* b) {
    if (!(lo <= hi)) return false;
    *a = clampIndex(lo, n);
    *b = clampIndex(hi, n);
    return true;
  }
  const float* p_;
  int64_t h_, w_;
};

// Within one pixel cell the surface is bilinear, so its maximum over a rectangle lies at a corner.
// It is enough to offer the pixels inside the bin, the points where its borders cross pixel rows
// and columns, and its four corners. A bin between two pixel rows, such as 1.2 to 1.8, has hs = 2
// > he = 1 and no rows, but its corners still give it a value.
float binMaximum(const Plane& p, float ys, float ye, float xs, float xe) {
  // For ys = 1.25 and ye = 3.5: hs = 2, he = 3, tys = 0.75, tye = 0.5, so the value on the first
  // border is 0.75 * row 1 + 0.25 * row 2.
  const double hs = std::ceil(double(ys)), he = std::floor(double(ye));
  const double ws = std::ceil(double(xs)), we = std::floor(double(xe));
  float best = std::numeric_limits<float>::lowest();
  auto offer = [&best](double v) {
    const float f = float(v);
    if (f > best) best = f;
  };
  // Weights on the lower neighbour of each fractional border (0 when the border is integral).
  const double tys = hs - double(ys), tye = he + 1 - double(ye);
  const double txs = ws - double(xs), txe = we + 1 - double(xe);
  int64_t r0, r1, c0, c1;
  const bool haveRows = p.rows(hs, he, &r0, &r1), haveCols = p.cols(ws, we, &c0, &c1);
  if (haveRows && haveCols)
    for (int64_t h = r0; h <= r1; ++h)
      for (int64_t w = c0; w <= c1; ++w) offer(p.at(double(h), double(w)));
  if (haveCols) {
    for (int64_t w = c0; w <= c1; ++w) {
      // An integral border needs no interpolation: it is itself a pixel row, which the loop over
      // whole pixels has already offered.
      if (double(ys) != hs) offer(tys * p.at(hs - 1, double(w)) + (1 - tys) * p.at(hs, double(w)));
      if (double(ye) != he) offer(tye * p.at(he, double(w)) + (1 - tye) * p.at(he + 1, double(w)));
    }
  }
  if (haveRows) {
    for (int64_t h = r0; h <= r1; ++h) {
      if (double(xs) != ws) offer(txs * p.at(double(h), ws - 1) + (1 - txs) * p.at(double(h), ws));
      if (double(xe) != we) offer(txe * p.at(double(h), we) + (1 - txe) * p.at(double(h), we + 1));
    }
  }
  struct Side {
    double low, t;  // lower neighbour and its weight
  };
  // With an integral border the weights leave only the border's own pixel: hs - 1 gets weight 0,
  // he gets weight 1.
  const Side ySides[2] = {{hs - 1, tys}, {he, tye}}, xSides[2] = {{ws - 1, txs}, {we, txe}};
  for (const Side& y : ySides)
    for (const Side& x : xSides) {
      const double upper = x.t * p.at(y.low, x.low) + (1 - x.t) * p.at(y.low, x.low + 1);
      const double lower = x.t * p.at(y.low + 1, x.low) + (1 - x.t) * p.at(y.low + 1, x.low + 1);
      offer(y.t * upper + (1 - y.t) * lower);
    }
  // Only non-finite inputs leave a bin without a finite maximum.
  return best > std::numeric_limits<float>::lowest() ? best : 0.f;
}

}  // namespace

int32_t nk_roialign_check(const NkRoiAlignDesc& d, const TensorDesc& features, const TensorDesc& rois,
                          const TensorDesc& out) {
  if (d.pooled_h == 0 || d.pooled_w == 0) return kInvalidArguments;
  if (features.ndims != 4 || rois.ndims != 4 || out.ndims != 4) return kInvalidArguments;
  if (features.dims[0] == 0 || features.dims[1] == 0) return kInvalidArguments;
  if (roiAlignItemStride(rois) < 5) return kInvalidArguments;
  if (features.dataType != kFloat32 || rois.dataType != kFloat32 || out.dataType != kFloat32) return kNotSupported;
  if (out.dims[0] != d.pooled_w || out.dims[1] != d.pooled_h || out.dims[2] != features.dims[2] ||
      out.dims[3] != rois.dims[3])
    return kMismatchedDimensions;
  return kSuccess;
}

int32_t nk_roialign_forward(const void*, const NkRoiAlignDesc& d, const TensorDesc& features, const float* x,
                            const TensorDesc& rois, const float* r, const TensorDesc& out, float* y) {
  const int32_t status = nk_roialign_check(d, features, rois, out);
  if (status != kSuccess) return status;
  // Comes before the null test, so an empty output needs no buffers.
  if (out.count == 0) return kSuccess;
  if (!x || !r || !y) return kNullPointer;
  const int64_t W = int64_t(features.dims[0]), H = int64_t(features.dims[1]), C = int64_t(features.dims[2]);
  const uint64_t stride = roiAlignItemStride(rois), R = rois.dims[3];
  const float s = d.spatial_scale;
  const uint32_t PH = d.pooled_h, PW = d.pooled_w;
  for (uint64_t n = 0; n < R; ++n) {
    const float* roi = r + n * stride;
    const int64_t b = region::batchIndex(roi[0], uint64_t(features.dims[3]));
    // The bins of earlier ROIs are already written when this returns.
    if (b < 0) return kIndexOutOfBound;
    const float y0 = s * roi[2], x0 = s * roi[1];
    // A ROI that ends before it starts gets extent 0 in that direction; its bins shrink to points
    // or lines and still take a value.
    const float roiH = std::max(s * roi[4] - y0, 0.f), roiW = std::max(s * roi[3] - x0, 0.f);
    const float binH = roiH / float(PH), binW = roiW / float(PW);
    for (int64_t c = 0; c < C; ++c) {
      const Plane plane(x + (b * C + c) * H * W, H, W);
      for (uint32_t ph = 0; ph < PH; ++ph) {
        // For spatial_scale 0.0625, ROI rows 32 to 160 and pooled_h 4: y0 = 2, roiH = 8, binH = 2,
        // so bin 1 spans 4 to 6. Neighbouring bins share their border.
        const float ys = float(ph) * binH + y0, ye = float(ph + 1) * binH + y0;
        for (uint32_t pw = 0; pw < PW; ++pw) {
          const float xs = float(pw) * binW + x0, xe = float(pw + 1) * binW + x0;
          *y++ = binMaximum(plane, ys, ye, xs, xe);
        }
      }
    }
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
