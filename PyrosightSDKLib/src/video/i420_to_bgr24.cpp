/*
 * Converts planar video to packed pixels row by row, sharing one pair of chroma samples among each
 * 2x2 block of luma samples. The sample range picks one of two integer formulas, and results
 * outside a byte are clamped.
 */
#include "video/i420_to_bgr24.h"

#include <cstddef>

namespace brx {
namespace {

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

void ConvertI420ToBgr24BottomUp(const uint8_t* i420, int width, int height, uint8_t* bgr, SampleRange range) {
  const bool limited = range == SampleRange::Limited;
  const size_t w = size_t(width), h = size_t(height);
  const uint8_t* yPlane = i420;
  const uint8_t* uPlane = i420 + w * h;
  const uint8_t* vPlane = uPlane + (w / 2) * (h / 2);
  for (size_t i = 0; i < h; ++i) {
    const uint8_t* y = yPlane + i * w;
    const uint8_t* u = uPlane + (i / 2) * (w / 2);
    const uint8_t* v = vPlane + (i / 2) * (w / 2);
    // Input row 0 goes to output row h - 1, which makes the bitmap bottom-up.
    uint8_t* out = bgr + (h - 1 - i) * w * 3;
    for (size_t j = 0; j < w; ++j, out += 3) {
      const int cu = int(u[j / 2]) - 128, cv = int(v[j / 2]) - 128, l = y[j];
      if (limited) {
        // BT.601 from luma 16..235 and chroma 16..240.
        const int s = 298 * (l - 16) + 128;
        // White: l = 235 without colour gives s = 65390, and 65390 >> 8 is 255.
        out[0] = clampByte((s + 516 * cu) >> 8);
        out[1] = clampByte((s - 100 * cu - 208 * cv) >> 8);
        out[2] = clampByte((s + 409 * cv) >> 8);
        continue;
      }
      out[0] = clampByte(l + ((443 * cu) >> 8));
      out[1] = clampByte(l + ((-85 * cu - 179 * cv) >> 8));
      out[2] = clampByte(l + ((350 * cv) >> 8));
    }
  }
}

}  // namespace brx
