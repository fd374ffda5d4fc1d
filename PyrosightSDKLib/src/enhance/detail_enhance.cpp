/*
 * Adds local contrast to an 8-bit picture using detail measured in the raw frame. Two gates decide
 * whether the live or the held form applies, and the matching entry point turns the level into a
 * strength and picks one of three algorithms. The bilateral one compares each pixel with an
 * edge-preserving mean and adds the scaled difference. The other two measure contrast in sparse 7
 * x 7 windows and add a share limited by a noise threshold. The working planes are members that
 * calls overwrite, so one enhancer must not serve two threads at once.
 */
#include "enhance/detail_enhance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace brx {
namespace {

constexpr int kRadius = 3;  // 7 x 7 windows

// Spatial weights by squared distance (0..18) and range weights by scaled difference (0..65536), built once.
struct BilateralTables {
  // The largest squared distance in a window is 3 * 3 + 3 * 3 = 18, hence 19 entries. The range
  // weight falls off with a sigma of a twentieth of the full scale: a difference of a tenth of the
  // span weighs about 0.14.
  float spatial[19];
  std::vector<float> range;
  BilateralTables() : range(65537) {
    for (int d = 0; d < 19; ++d) spatial[d] = std::exp(-static_cast<float>(d) / 24.5f);
    for (uint32_t n = 0; n <= 65536; ++n)
      range[n] = std::exp(-static_cast<float>(static_cast<double>(n) * n * 25.0 / 536870912.0));
  }
};
const BilateralTables& tables() {
  static const BilateralTables t;
  return t;
}

uint8_t clampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// Window of 4 x 4 samples at offsets 0, 2, 4, 6 from (x, y).
struct Window {
  int64_t min, max, mean;
};
// Reads 16 samples, so the shift by 4 is their mean, rounded down. The caller must keep x + 7 <= w
// and y + 7 <= the height, because the last offset is 6.
Window windowAt(const uint16_t* raw, uint32_t w, uint32_t x, uint32_t y) {
  int64_t mn = 65535, mx = 0, sum = 0;
  for (uint32_t dy = 0; dy < 8; dy += 2) {
    const uint16_t* row = raw + static_cast<size_t>(y + dy) * w + x;
    for (uint32_t dx = 0; dx < 8; dx += 2) {
      const int64_t v = row[dx];
      mn = std::min(mn, v);
      mx = std::max(mx, v);
      sum += v;
    }
  }
  return {mn, mx, sum >> 4};
}

// Windows whose samples reach position p along an axis of `size` pixels.
int64_t coverage(uint32_t p, uint32_t size) {
  // Tries the four window origins that could have sampled p and counts those that fit. With size
  // 10, p = 5 has origins 5, 3, 1 and -1, of which 3 and 1 fit, giving 2. Away from the borders
  // the count is 4.
  int64_t c = 0;
  for (int64_t d = 0; d <= 6; d += 2) {
    const int64_t o = int64_t{p} - d;
    if (o >= 0 && o + 7 <= int64_t{size}) ++c;
  }
  return c;
}

// Strength 32 gives a quarter of the raw span: 32 * span * 2 / 256. The product with 1000 is
// formed in 64 bits and clamped, so a huge minimum span cannot overflow the int32 argument.
int64_t threshold(int64_t strength, int32_t minSpan, const RawConversion& conv) {
  const int64_t span = conv.rawSpan(static_cast<int32_t>(std::clamp<int64_t>(int64_t{minSpan} * 1000, INT32_MIN, INT32_MAX)));
  return (strength * span * 2) >> 8;
}

}  // namespace

bool liveEnhancementApplies(const DetailGate& g) {
  return g.mappingValid && g.level > 0 && g.isothermOn == 0 && g.fixedMapping == 0 && g.roiWeight == 0;
}

// Fixed mapping or a region weight blocks the live form but not this one, and a negative level
// passes too, since zero alone counts as off.
bool heldEnhancementApplies(const DetailGate& g) {
  return g.mappingValid && g.level != 0 && (g.isothermOn == 0 || g.fixedMapping == 1);
}

void DetailEnhancer::enhanceLive(const RawFrame& frame, const RawStats& stats, int32_t level, int32_t algorithm,
                                 int32_t minSpan, const RawConversion& conv, uint8_t* image8) {
  if (level <= 0) return;
  if (algorithm != 0) {
    const int64_t a = 8 * int64_t{std::min(level, 4)};
    accumulatingContrast(frame, a, threshold(a, minSpan, conv), image8);
  } else {
    bilateralLift(frame, stats, minSpan, conv, image8);
  }
}

void DetailEnhancer::enhanceHeld(const RawFrame& frame, int32_t level, int32_t algorithm, int32_t minSpan,
                                 const RawConversion& conv, uint8_t* image8) {
  if (level == 0) return;
  // Unlike the live form, the level is not capped at 4 here, so level 10 gives strength 80.
  const int64_t a = 8 * int64_t{level};
  if (algorithm != 0) centreContrast(frame, a, threshold(a, minSpan, conv), image8);
  else accumulatingContrast(frame, a, threshold(a, minSpan, conv), image8);
}

void DetailEnhancer::baseLayer(const RawFrame& frame, const RawStats& stats, std::vector<uint16_t>& out) {
  const uint32_t w = frame.width, h = frame.height, pw = w + 2 * kRadius;
  padded_.resize(static_cast<size_t>(pw) * (h + 2 * kRadius));
  for (uint32_t y = 0; y < h + 2 * kRadius; ++y) {
    // Repeating the border pixels three deep lets the filter loop run without bounds checks.
    const uint32_t sy = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{y} - kRadius, 0, h - 1));
    const uint16_t* src = frame.raw + static_cast<size_t>(sy) * w;
    uint16_t* dst = padded_.data() + static_cast<size_t>(y) * pw;
    for (uint32_t x = 0; x < pw; ++x) dst[x] = src[std::clamp<int64_t>(int64_t{x} - kRadius, 0, w - 1)];
  }
  const BilateralTables& t = tables();
  // At least 1, so a flat frame does not divide by zero below.
  const int64_t span = std::max<int64_t>(int64_t{stats.maxRaw} - stats.minRaw, 1);
  // Range weight by raw difference for this frame's span, so no division is left in the 49-tap loop.
  rangeByDifference_.resize(static_cast<size_t>(span) + 1);
  for (int64_t d = 0; d <= span; ++d)
    rangeByDifference_[static_cast<size_t>(d)] = t.range[static_cast<size_t>(std::min<int64_t>((d * 65536) / span, 65536))];
  out.resize(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int64_t centre = frame.raw[static_cast<size_t>(y) * w + x];
      double sw = 0, swv = 0;
      for (int dy = -kRadius; dy <= kRadius; ++dy) {
        const uint16_t* row = padded_.data() + static_cast<size_t>(y + kRadius + dy) * pw + x + kRadius;
        for (int dx = -kRadius; dx <= kRadius; ++dx) {
          const int64_t v = row[dx];
          // Keeps the index inside the table even when a pixel lies outside the range given in the
          // statistics.
          const int64_t diff = std::min<int64_t>(std::llabs(v - centre), span);
          const float wgt = t.spatial[dx * dx + dy * dy] * rangeByDifference_[static_cast<size_t>(diff)];
          sw += wgt;
          swv += static_cast<double>(wgt) * static_cast<double>(v);
        }
      }
      // The weight sum cannot be zero, because the centre pixel itself has weight 1. A centre of
      // 5040 over a mean of 5000 is stored as 32808, and 32768 means no detail.
      const int64_t mean = static_cast<int64_t>(swv / sw);
      out[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp<int64_t>(centre - mean + 32768, 0, 65535));
    }
}

void DetailEnhancer::bilateralLift(const RawFrame& frame, const RawStats& stats, int32_t minSpan,
                                   const RawConversion& conv, uint8_t* image8) {
  if (stats.minRaw == stats.maxRaw) return;  // nothing to lift in a flat frame
  const uint32_t w = frame.width, h = frame.height;
  const size_t n = static_cast<size_t>(w) * h;
  baseLayer(frame, stats, base_);
  // Statistics of the base layer.
  int64_t bMin = 65535, bMax = 0, bSum = 0;
  for (size_t i = 0; i < n; ++i) {
    bMin = std::min<int64_t>(bMin, base_[i]);
    bMax = std::max<int64_t>(bMax, base_[i]);
    bSum += base_[i];
  }
  // A base layer without variation leaves the picture as it is. Past this point hw is at least 1,
  // so the scale division is defined.
  if (bMin >= bMax) return;
  const int64_t mean = bSum / static_cast<int64_t>(n);
  const int64_t half = conv.rawSpan(static_cast<int32_t>(std::clamp<int64_t>(int64_t{minSpan} * 1000 / 2, INT32_MIN, INT32_MAX)));
  // The half-width covers the larger deviation from the mean but never falls below half the
  // minimum span, so faint noise in a quiet frame is not blown up to full contrast.
  const int64_t hw = std::max({bMax - mean, mean - bMin, half});
  const int64_t scale = (int64_t{255} << 22) / (2 * hw);
  grey_.resize(n);
  // Fixed point with 22 fraction bits maps mean - hw to 0 and mean + hw to 255, so the mean lands
  // near 127. The clamp to 63..191 limits the lift to 64 grey levels either way.
  for (size_t i = 0; i < n; ++i) grey_[i] = static_cast<uint8_t>(std::clamp<int64_t>(((base_[i] - mean + hw) * scale) >> 22, 63, 191));
  // 3 x 3 smoothing of the interior.
  smooth_.assign(grey_.begin(), grey_.end());
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) {
      const uint8_t* g = grey_.data() + static_cast<size_t>(y) * w + x;
      const ptrdiff_t r = static_cast<ptrdiff_t>(w);
      // The weights add up to 16. Border pixels keep the unsmoothed value copied into smooth_
      // above.
      const uint32_t s = g[-r - 1] + 2u * g[-r] + g[-r + 1] + 2u * g[-1] + 4u * g[0] + 2u * g[1] + g[r - 1] +
                         2u * g[r] + g[r + 1];
      smooth_[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(s / 16);
    }
  // Stretch so that the brightest 1/2048 of the lifted interior reaches white.
  uint64_t hist[512] = {};
  for (uint32_t y = 1; y + 1 < h; ++y)
    for (uint32_t x = 1; x + 1 < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      // The index is at most 191 + 255 = 446, inside the 512 bins.
      if (smooth_[i] > 127) ++hist[smooth_[i] + image8[i]];
    }
  uint64_t sum = 0;
  int j = 511;
  // Level 382 stands for 382 - 127 = 255, which already fits a byte, so the search from the top
  // need not go below it.
  for (;; --j) {
    sum += hist[j];
    if (sum * 2048 > n || j == 382) break;
  }
  // 0xFF000 is 255 * 4096. For j = 400 the factor is 3825, which takes 400 - 127 = 273 down to
  // 254; brighter pixels clamp at 255. The factor 4096 leaves values unscaled.
  const int64_t d = j > 382 ? 0xFF000 / (j - 127) : 4096;
  for (size_t i = 0; i < n; ++i) image8[i] = clampByte(((int64_t{smooth_[i]} - 127 + image8[i]) * d) / 4096);
}

void DetailEnhancer::accumulatingContrast(const RawFrame& frame, int64_t a, int64_t t, uint8_t* image8) {
  const uint32_t w = frame.width, h = frame.height;
  if (w < 7 || h < 7) return;
  acc_.assign(static_cast<size_t>(w) * h, 0);
  for (uint32_t y = 0; y + 7 <= h; ++y)
    for (uint32_t x = 0; x + 7 <= w; ++x) {
      const Window win = windowAt(frame.raw, w, x, y);
      // Windows whose spread is under 1/32 of the threshold count as noise: with t = 320, a spread
      // below 10 adds nothing.
      if ((win.max - win.min) * 32 < t) continue;
      // No sample deviates by more than div, so each window adds at most 0x8000 in magnitude to a
      // pixel, and 16 windows stay well within int32.
      const int64_t div = std::max({t, win.max - win.mean, win.mean - win.min});
      if (div <= 0) continue;  // every sample equals the mean
      const int64_t k = 0x8000 / div;
      for (uint32_t dy = 0; dy < 8; dy += 2)
        for (uint32_t dx = 0; dx < 8; dx += 2) {
          const size_t i = static_cast<size_t>(y + dy) * w + x + dx;
          acc_[i] += static_cast<int32_t>((frame.raw[i] - win.mean) * k);
        }
    }
  for (uint32_t y = 0; y < h; ++y) {
    const int64_t cy = coverage(y, h);
    for (uint32_t x = 0; x < w; ++x) {
      const int64_t c = cy * coverage(x, w);
      // On an axis of exactly 7 pixels, odd positions belong to no window. They keep their value,
      // and the division by c is avoided.
      if (c == 0) continue;
      const size_t i = static_cast<size_t>(y) * w + x;
      // Averages over the c windows that reached the pixel, so borders are treated like the
      // interior. The change is at most a grey levels, and the case of 16 is the same formula with
      // its divisor written out.
      const int64_t e = c == 16 ? a * acc_[i] / 0x80000 : a * acc_[i] / (c * 0x8000);
      image8[i] = clampByte(image8[i] + e);
    }
  }
}

// Gives each pixel the contrast of the one window centred on it, instead of an average over
// several. The even and odd row passes write different centres, so their order does not affect the
// result.
void DetailEnhancer::centreContrast(const RawFrame& frame, int64_t a, int64_t t, uint8_t* image8) {
  const uint32_t w = frame.width, h = frame.height;
  if (w < 7 || h < 7) return;
  acc_.assign(static_cast<size_t>(w) * h, 0);
  for (uint32_t parity = 0; parity < 2; ++parity)
    for (uint32_t y = parity; y + 7 <= h; y += 2)
      for (uint32_t x = 0; x + 7 <= w; ++x) {
        const Window win = windowAt(frame.raw, w, x, y);
        const size_t c = static_cast<size_t>(y + 3) * w + x + 3;
        const int64_t div = std::max({t, win.max - win.mean, win.mean - win.min});
        if ((win.max - win.min) * 32 < t || div <= 0) {
          acc_[c] = 0;
          continue;
        }
        // The centre is not one of the samples, so its product can leave the int32 range.
        acc_[c] = static_cast<int32_t>(std::clamp<int64_t>((0x8000 / div) * (frame.raw[c] - win.mean), INT32_MIN, INT32_MAX));
      }
  // These bounds match the centres written above; the outer three rows and columns of the picture
  // stay unchanged.
  for (uint32_t y = 3; y + 3 < h; ++y)
    for (uint32_t x = 3; x + 3 < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      image8[i] = clampByte(image8[i] + a * acc_[i] / 0x8000);
    }
}

}  // namespace brx
