/*
 * Takes the maximum feature value in each bin of a region, after resizing the region about its
 * centre and optionally keeping one half. A second box about the same centre can mask cells, which
 * then count as 0. Both boxes are rounded to whole feature cells before pooling, so there is no
 * interpolation. A region naming no image gets zeros.
 */
#include "nxrwrapper/kernels/nk_roimaskpooling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_region_math.h"

namespace hpc::nxrwrapper {

using region::clampi;
using region::nearest;
using region::toInt;

int32_t nk_roimaskpooling_forward(const NkROIMaskPoolingArgs& a) {
  if (a.pooledH < 1 || a.pooledW < 1) return kInvalidArguments;
  if (a.regions == 0 || a.channels == 0) return kSuccess;
  if (a.rowLength < 5) return kInvalidArguments;
  if (!a.x || !a.rois || !a.y) return kNullPointer;
  const uint64_t C = a.channels, ph = uint64_t(a.pooledH), pw = uint64_t(a.pooledW);
  const int64_t H = int64_t(a.height), W = int64_t(a.width);
  const float ss = a.spatialScale, rs = a.roiScale, ms = a.maskScale;
  for (uint64_t n = 0; n < a.regions; ++n) {
    const float* row = a.rois + n * a.rowLength;
    float* top = a.y + n * C * ph * pw;
    const int64_t b = region::batchIndex(row[0], a.batches);
    if (b < 0) {
      std::memset(top, 0, C * ph * pw * sizeof(float));
      continue;
    }
    const float x1 = row[1], y1 = row[2], x2 = row[3], y2 = row[4];
    // Corners are inclusive, so x1 = 10 and x2 = 19 give w = 10. With cx = 14.5 and roiScale 1 the
    // box runs from 9.5 to 19.5. Reversed corners still give a size of 1.
    const float w = std::max(x2 - x1 + 1.f, 1.f), h = std::max(y2 - y1 + 1.f, 1.f);
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    float rx1 = cx - w * rs * 0.5f, rx2 = cx + w * rs * 0.5f;
    float ry1 = cy - h * rs * 0.5f, ry2 = cy + h * rs * 0.5f;
    // Only the pooled box is halved; the mask below still uses the full w and h. Both halves
    // include the cell that the centre rounds to.
    switch (a.halfPart) {
      case 1: rx2 = cx; break;
      case 2: rx1 = cx; break;
      case 3: ry2 = cy; break;
      case 4: ry1 = cy; break;
      default: break;
    }
    const int64_t startW = nearest(rx1 * ss), endW = nearest(rx2 * ss);
    const int64_t startH = nearest(ry1 * ss), endH = nearest(ry2 * ss);
    const bool masked = ms > 0.f;
    int64_t mx0 = 0, mx1 = -1, my0 = 0, my1 = -1;
    if (masked) {
      mx0 = nearest((cx - w * ms * 0.5f) * ss);
      mx1 = nearest((cx + w * ms * 0.5f) * ss);
      my0 = nearest((cy - h * ms * 0.5f) * ss);
      my1 = nearest((cy + h * ms * 0.5f) * ss);
    }
    const float binW = float(std::max<int64_t>(endW - startW + 1, 1)) / float(pw);
    const float binH = float(std::max<int64_t>(endH - startH + 1, 1)) / float(ph);
    for (uint64_t c = 0; c < C; ++c) {
      const float* f = a.x + (uint64_t(b) * C + c) * uint64_t(H) * uint64_t(W);
      for (uint64_t i = 0; i < ph; ++i) {
        // Floor for the start and ceil for the end make neighbouring bins overlap when the
        // division is uneven: 3 rows in 2 bins give binH 1.5 and rows [0, 2) and [1, 3). Clamping
        // to H, not H - 1, suits the exclusive end and leaves bins outside the map empty.
        const int64_t hs = clampi(toInt(std::floor(double(float(i) * binH))) + startH, 0, H);
        const int64_t he = clampi(toInt(std::ceil(double(float(i + 1) * binH))) + startH, 0, H);
        for (uint64_t j = 0; j < pw; ++j) {
          const int64_t ws = clampi(toInt(std::floor(double(float(j) * binW))) + startW, 0, W);
          const int64_t we = clampi(toInt(std::ceil(double(float(j + 1) * binW))) + startW, 0, W);
          float best = 0.f;
          if (he > hs && we > ws) {
            best = -FLT_MAX;
            for (int64_t yy = hs; yy < he; ++yy) {
              const bool rowMasked = masked && my0 <= yy && yy <= my1;
              for (int64_t xx = ws; xx < we; ++xx) {
                // A masked cell takes part as 0 and is not skipped, so it beats negative
                // neighbours.
                const float v = (rowMasked && mx0 <= xx && xx <= mx1) ? 0.f : f[yy * W + xx];
                if (v > best) best = v;
              }
            }
          }
          top[(c * ph + i) * pw + j] = best;
        }
      }
    }
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
