/*
 * Max-pools bilinear samples over the bins of each region and writes one value per region, channel
 * and bin. The region count is derived from the output size, then a region's row gives an image
 * index and a box that is scaled to feature coordinates and cut into bins. Bins are clipped to the
 * map before sampling, while the sample spacing comes from the unclipped bin. A region naming no
 * image, or a map without pixels, yields zeros.
 */
#include "nxrwrapper/kernels/nk_roialignpooling.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_region_math.h"

namespace hpc::nxrwrapper {

using region::clampf;

int32_t nk_roialignpooling_forward(const NkROIAlignPoolingArgs& a) {
  if (a.pooledH == 0 || a.pooledW == 0) return kInvalidArguments;
  // With topCount 980, 7 x 7 bins and 10 channels this gives 980 / 490 = 2 regions. Zero channels
  // must be caught first, as they would make the divisor 0.
  const uint64_t regions = a.channels ? a.topCount / (a.pooledW * a.pooledH * a.channels) : 0;
  if (regions == 0) return kSuccess;
  if (a.rowLength < 5) return kInvalidArguments;
  if (!a.x || !a.rois || !a.y) return kNullPointer;
  const uint64_t C = a.channels, H = a.height, W = a.width, ph = a.pooledH, pw = a.pooledW;
  const float lastRow = H ? float(H - 1) : 0.f, lastCol = W ? float(W - 1) : 0.f;
  const int32_t s = a.sampleNum;
  const float ss = a.spatialScale;
  for (uint64_t n = 0; n < regions; ++n) {
    const float* row = a.rois + n * a.rowLength;
    float* top = a.y + n * C * ph * pw;
    const int64_t b = region::batchIndex(row[0], a.batches);
    if (b < 0 || H == 0 || W == 0) {
      std::memset(top, 0, C * ph * pw * sizeof(float));
      continue;
    }
    const float startW = row[1] * ss, startH = row[2] * ss;
    // The far corner is inclusive, so 1 is added before scaling: x2 = 15 at scale 1/16 ends at
    // 1.0.
    const float endW = float((double(row[3]) + 1.0) * double(ss));
    const float endH = float((double(row[4]) + 1.0) * double(ss));
    const float binW = std::max(endW - startW, 1.f) / float(pw), binH = std::max(endH - startH, 1.f) / float(ph);
    // Dividing by s + 1 keeps samples off the bin's edges: a bin 2 wide with s = 1 is sampled at
    // offset 1, its middle.
    const float stepW = binW / float(s + 1), stepH = binH / float(s + 1);
    for (uint64_t c = 0; c < C; ++c) {
      const float* f = a.x + (uint64_t(b) * C + c) * H * W;
      for (uint64_t i = 0; i < ph; ++i) {
        const float hstart = clampf(float(i) * binH + startH, 0.f, lastRow);
        const float hend = clampf(float(i + 1) * binH + startH, 0.f, lastRow);
        for (uint64_t j = 0; j < pw; ++j) {
          const float wstart = clampf(float(j) * binW + startW, 0.f, lastCol);
          const float wend = clampf(float(j + 1) * binW + startW, 0.f, lastCol);
          // Starting at -FLT_MAX lets a negative sample become the maximum; taken turns a bin
          // without samples into 0.
          float acc = (hstart >= hend || wstart >= wend) ? 0.f : -FLT_MAX;
          bool taken = false;
          for (int32_t iy = 1; iy <= s; ++iy) {
            const float yy = hstart + float(iy) * stepH;
            if (!(yy < hend)) continue;
            for (int32_t ix = 1; ix <= s; ++ix) {
              const float xx = wstart + float(ix) * stepW;
              if (!(xx < wend)) continue;
              // yy < hend <= H - 1 and xx < wend <= W - 1, so the right and lower neighbours exist.
              const uint64_t y0 = uint64_t(yy), x0 = uint64_t(xx);
              const float ly = yy - float(y0), lx = xx - float(x0);
              const float* p = f + y0 * W + x0;
              const float v = (1 - lx) * (1 - ly) * p[0] + lx * (1 - ly) * p[1] + (1 - lx) * ly * p[W] +
                              lx * ly * p[W + 1];
              taken = true;
              if (v > acc) acc = v;
            }
          }
          top[(c * ph + i) * pw + j] = taken ? acc : 0.f;
        }
      }
    }
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
