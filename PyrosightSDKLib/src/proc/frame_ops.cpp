/*
 * Works pixel by pixel on flat 16-bit planes: measuring a frame, blending it with the previous
 * one, subtracting a reference and magnifying a part. Smoother, mask and zoom write back into the
 * plane they are given, so the order in which a caller applies them changes the result. Smoother
 * and accumulator allocate in setUp, which drops older buffers first and holds none after a
 * failure.
 */
#include "proc/frame_ops.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace brx {

RawStatistics computeRawStatistics(const uint16_t* raw, size_t n) {
  RawStatistics s;
  if (n == 0) return s;
  uint32_t mx = raw[0], mn = raw[0];
  size_t mxPos = 0, mnPos = 0;
  uint64_t sum = 0, sq = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t v = raw[i];
    if (v > mx) mx = v, mxPos = i;
    if (v < mn) mn = v, mnPos = i;
    sum += v;
    sq += uint64_t(v) * v;
  }
  s.max = mx;
  s.min = mn;
  s.maxPos = uint32_t(mxPos);
  s.minPos = uint32_t(mnPos);
  s.mean = uint32_t(sum / n);
  if (n > 1) {
    // Sample variance from the two sums: 2, 4, 4, 6 gives (72 - 16 * 16 / 4) / 3 = 2.67, so stdDev
    // truncates to 1. Rounding can leave a tiny negative value, which must not reach the square
    // root.
    const double var = (double(sq) - double(sum) * double(sum) / double(n)) / double(n - 1);
    s.stdDev = var > 0 ? uint32_t(std::sqrt(var)) : 0;
  }
  return s;
}

bool CSmoother::setUp(size_t pixels, int depth, bool withPlane) {
  release();
  if (pixels == 0 || depth < 1) return false;
  try {
    ring_.assign(pixels * size_t(depth), 0);
    sums_.assign(pixels, 0);
    if (withPlane) plane_.assign(pixels, 0);
  } catch (const std::bad_alloc&) {
    release();
    return false;
  }
  pixels_ = pixels;
  depth_ = depth;
  return true;
}

void CSmoother::release() {
  std::vector<uint16_t>().swap(ring_);
  std::vector<uint16_t>().swap(plane_);
  std::vector<int32_t>().swap(sums_);
  pixels_ = 0;
  depth_ = 0;
  count_ = pos_ = 0;
}

bool CSmoother::step(uint16_t* plane, int32_t threshold) {
  if (depth_ == 0) return false;
  if (depth_ > 1) {
    if (count_ < depth_) {
      std::copy(plane, plane + pixels_, ring_.begin() + ptrdiff_t(size_t(pos_) * pixels_));
      pos_ = (pos_ + 1) % depth_;
      ++count_;
    }
    return false;
  }
  uint16_t* prev = ring_.data();
  if (count_ == 0) {
    std::copy(plane, plane + pixels_, prev);
    count_ = 1;
    return false;
  }
  for (size_t i = 0; i < pixels_; ++i) {
    const int32_t b = prev[i], c = plane[i];
    // The unblended value is stored, so blending does not build up from frame to frame.
    prev[i] = uint16_t(c);
    const int32_t diff = c - b;
    // The shift rounds down for negative differences too: 10 then 13 gives 13 - 1 = 12, and 13
    // then 10 gives 10 + 2 = 12.
    if (diff != 0 && std::abs(diff) <= threshold) plane[i] = uint16_t(c - (diff >> 1));
  }
  return true;
}

bool CAccumulator::setUp(size_t pixels, int frames) {
  release();
  if (pixels == 0 || frames > 64 || frames <= 0 || (frames & (frames - 1))) return false;
  try {
    sum_.assign(pixels / 2, 0);
    if (frames > 2) second_.assign(pixels, 0);
  } catch (const std::bad_alloc&) {
    release();
    return false;
  }
  frames_ = frames;
  counter_ = 0;
  return true;
}

void CAccumulator::release() {
  std::vector<int32_t>().swap(sum_);
  std::vector<int32_t>().swap(second_);
  frames_ = 0;
}

// A pixel equal to its reference lands on zeroRaw; 5000 against 4800 with zeroRaw 1000 gives 1200.
void applyTemperatureMask(uint16_t* plane, const uint16_t* reference, size_t n, int32_t zeroRaw) {
  for (size_t i = 0; i < n; ++i) {
    const int32_t v = int32_t(plane[i]) + zeroRaw - reference[i];
    plane[i] = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
  }
}

void zoomStage(uint16_t* plane, int w, int h, int x0, int y0, int factor, uint16_t* window) {
  const int ww = w / factor + 2, wh = h / factor + 1;
  // Keep the window inside the frame; origins come clamped from SetZoom, but a second stage reuses them.
  x0 = std::max(0, std::min(x0, w - ww));
  y0 = std::max(0, std::min(y0, h - wh));
  // The source is copied out first because the loop below overwrites the plane it comes from.
  for (int j = 0; j < wh; ++j)
    for (int i = 0; i < ww; ++i) window[j * ww + i] = plane[(y0 + j) * w + x0 + i];
  // The four weights sum to factor squared, 4 or 16, hence the shift. For factor 4 with r = 1 and
  // k = 2 they are 6, 6, 2 and 2.
  const int shift = factor == 2 ? 2 : 4;
  for (int y = 0; y < h; ++y) {
    const int i = y / factor, r = y % factor;
    const uint16_t* row0 = window + i * ww;
    const uint16_t* row1 = window + std::min(i + 1, wh - 1) * ww;
    uint16_t* out = plane + y * w;
    for (int x = 0; x < w; ++x) {
      const int j = x / factor, k = x % factor;
      const int j1 = std::min(j + 1, ww - 1);
      const uint32_t a = row0[j], b = row0[j1], c = row1[j], d = row1[j1];
      out[x] = uint16_t(((factor - r) * (factor - k) * a + (factor - r) * k * b + r * (factor - k) * c + r * k * d) >>
                        shift);
    }
  }
}

}  // namespace brx
