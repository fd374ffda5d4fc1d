/*
 * Works out how a frame's raw values become grey levels and applies the result. buildGreyMap
 * chooses the flat, fixed or automatic way and fills a GreyMapState; rendering, the isotherm and
 * the temperature lookups then read its bounds and 1024-entry table, so it has to run before them.
 * The automatic way also keeps its last pivot and frame statistics there to damp small changes,
 * which works only if the same state is passed in from frame to frame.
 */
#include "image/contrast_map.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brx {
namespace {

constexpr int kBins = 1024;

// Index on the *1023 / span scale that the fixed map and the isotherm use.
uint32_t scaledIndex(uint32_t raw, uint16_t low, uint16_t high) {
  // Also keeps the division below away from a zero width.
  if (high <= low) return 0;
  raw = std::clamp<uint32_t>(raw, low, high);
  // Dividing last makes the upper bound reach exactly 1023. mapIndexOf rounds its factor down
  // first and, for a width of 1000, gets 1022 there.
  return static_cast<uint32_t>((static_cast<uint64_t>(raw - low) * 1023u) / (high - low));
}

// Step 8 of the automatic map: the map of one trial pivot grey f (1/4 grey steps).
void mapTrial(uint32_t f, int pivot, const int32_t* curve, const uint32_t* limit, uint8_t* greyMap) {
  if (curve[0] != 0) {
    // Scales the lower side so that the drop at index 0 is about 16 * f + 16, which takes the grey
    // to about 0 unless the slope limits hold it up.
    uint32_t k = ((f + 1) << 18) / static_cast<uint32_t>(curve[0]);
    // Levels here are in 1/64 grey. A trial f of 512 starts at 8208, and >> 6 makes that grey 128.
    uint32_t prev = 16 * f + 16;
    for (int i = pivot; i >= 0; --i) {
      uint32_t drop = static_cast<uint32_t>((static_cast<uint64_t>(curve[i]) * k) >> 14);
      uint32_t v = 16 * f + 16 >= drop ? 16 * f + 16 - drop : 0;
      // Limits the fall per index. The test prev > v is needed because the unsigned difference
      // wraps when v is larger. prev then carries the limited value on to the next index.
      if (prev - v > limit[i] && prev > v) v = prev - limit[i];
      greyMap[i] = static_cast<uint8_t>(std::min<uint32_t>(v >> 6, 255));
      prev = v;
    }
  }
  if (curve[kBins - 1] != 0) {
    // The upper side is scaled to end near 16 * 1023 = 16368, which is grey 255 after the shift.
    uint32_t k = ((1023u << 18) - (f << 18)) / static_cast<uint32_t>(curve[kBins - 1]);
    uint32_t prev = 16 * f;
    for (int i = pivot + 1; i < kBins; ++i) {
      uint32_t v = static_cast<uint32_t>((static_cast<uint64_t>(curve[i]) * k) >> 14) + 16 * f;
      if (v > prev && v - prev > limit[i]) v = prev + limit[i];
      greyMap[i] = static_cast<uint8_t>(std::min<uint32_t>(v >> 6, 255));
      prev = v;
    }
  }
}

void automaticMap(const RawFrame& frame, const RawStats& stats, const ContrastSettings& s, const RawConversion& conv,
                  uint64_t tickMs, GreyMapState& st) {
  const int32_t span = autoSpan(s, conv);
  const int64_t mean = stats.meanRaw;
  // Widens the map to at least half a span on both sides of the mean, within 16 bits. Mean 30000,
  // span 2000 and raw values 29800..30500 give the bounds 29000 and 31000.
  st.mapLow = static_cast<uint16_t>(std::max<int64_t>(0, std::min<int64_t>(stats.minRaw, mean - span / 2)));
  st.mapHigh = static_cast<uint16_t>(std::min<int64_t>(65535, std::max<int64_t>(stats.maxRaw, mean + span / 2)));
  const uint32_t k = mapIndexFactor(st.mapLow, st.mapHigh);
  const uint32_t n = frame.pixels();

  // 1. Histogram, the enhanced region counted again roiWeight times.
  uint64_t hist[kBins] = {};
  for (uint32_t p = 0; p < n; ++p) ++hist[mapIndexOf(frame.raw[p], st.mapLow, st.mapHigh, k)];
  uint64_t total = n;
  // A region reaching outside the frame is ignored rather than clipped, which keeps the pixel
  // index below inside the frame.
  if (s.roiWeight > 0 && s.roiLeft <= s.roiRight && s.roiRight < frame.width && s.roiTop <= s.roiBottom &&
      s.roiBottom < frame.height) {
    const uint64_t w = static_cast<uint64_t>(s.roiWeight);
    for (uint32_t y = s.roiTop; y <= s.roiBottom; ++y)
      for (uint32_t x = s.roiLeft; x <= s.roiRight; ++x)
        hist[mapIndexOf(frame.raw[y * frame.width + x], st.mapLow, st.mapHigh, k)] += w;
    // The total must grow by the same counts, because the step size and the quantile are derived
    // from it.
    total += w * (s.roiRight - s.roiLeft + 1) * static_cast<uint64_t>(s.roiBottom - s.roiTop + 1);
  }
  // 2. Smoothing.
  for (int i = 0; i < kBins - 1; ++i) hist[i] = (hist[i] + hist[i + 1]) >> 1;
  // The last bin has no right neighbour and takes the smoothed value before it.
  hist[kBins - 1] = hist[kBins - 2];
  for (int i = 0; i < kBins; ++i) st.autoHistogram[i] = static_cast<uint32_t>(std::min<uint64_t>(hist[i], 0xFFFFFFFFu));

  // 3. Pixels per curve step.
  const uint64_t q = std::max<uint64_t>(total >> 12, 1);
  // 4. Pivot index.
  int pivot = static_cast<int>(((mean - st.mapLow) * 1023) / (st.mapHigh - st.mapLow));
  // The pivot is the mean's place on the index scale: mean 30000 between 29000 and 31000 gives
  // 511.
  pivot = std::clamp(pivot, 0, kBins - 1);
  if (s.quantileFloor) {
    const uint64_t target = (3 * total) >> 2;
    uint64_t run = 0;
    for (int i = 0; i < kBins; ++i) {
      run += hist[i];
      if (run >= target) {
        // The quantile can raise the pivot but not lower it.
        if (i > pivot) pivot = i;
        break;
      }
    }
  }
  // 5. Curve.
  const uint64_t unit = 65536 / q;
  {
    // Walks down from the pivot. When acc reaches q counts, t rises by 256 and acc restarts, so a
    // crowded bin adds one step however many pixels it holds. In between, a partial step is added:
    // with q = 75, unit is 873 and 40 counts add 136.
    uint64_t acc = 0;
    int64_t t = 0;
    for (int i = pivot; i >= 0; --i) {
      acc += hist[i];
      if (acc >= q) {
        t += 256;
        acc = 0;
      }
      st.curve[i] = static_cast<int32_t>(t + static_cast<int64_t>((unit * acc) >> 8));
    }
    // The upper side starts again from 0. Here a bin that brings acc to 8 * q or more earns a
    // double step.
    acc = 0;
    t = 0;
    for (int i = pivot + 1; i < kBins; ++i) {
      acc += hist[i];
      if (acc >= 8 * q) {
        t += 512;
        acc = 0;
      } else if (acc >= q) {
        t += 256;
        acc = 0;
      }
      st.curve[i] = static_cast<int32_t>(t + static_cast<int64_t>((unit * acc) >> 8));
    }
  }
  // 6. Slope limits.
  int64_t d = (static_cast<int64_t>(st.mapHigh - st.mapLow) * 16) / span;
  // d is 16 when the map is just as wide as the span and grows with a wider range. At 16 the
  // limits run from 12 at index 0 to 19 at index 1023, in 1/64 grey per index.
  d = std::clamp<int64_t>(d, 1, 512);
  uint32_t limit[kBins];
  for (int i = 0; i < kBins; ++i)
    limit[i] = static_cast<uint32_t>(std::max<int64_t>(1, (d * (6144 + 4 * i)) >> 13));

  // 7. Pivot grey by bisection.
  const int32_t b = std::clamp(s.brightness, -100, 100);
  // Brightness sets the lowest pivot grey, in quarter greys: -100 gives 171, 0 gives 341 and 100
  // gives 511.
  uint32_t lo = static_cast<uint32_t>(341 + (b * 341) / 200), hi = 818;
  const uint32_t iMin = mapIndexOf(stats.minRaw, st.mapLow, st.mapHigh, k);
  const uint32_t iMax = mapIndexOf(stats.maxRaw, st.mapLow, st.mapHigh, k);
  uint32_t f = lo;
  for (;;) {
    mapTrial(f, pivot, st.curve, limit, st.greyMap);
    // The pivot may go brighter while the coldest pixel is still 0 and the hottest is below 255.
    // If the first trial, at lo itself, fails this, hi equals lo and the search ends at once.
    if (st.greyMap[iMin] == 0 && st.greyMap[iMax] != 255) lo = f;
    else hi = f;
    // Leaving before f changes keeps greyMap in step with the f that is used afterwards.
    if (lo + 1 >= hi) break;
    f = (lo + hi) / 2;
  }
  // 9. Damping against the previous automatic map.
  if (st.haveMemory && tickMs - st.tickMs < 120 && st.memContrast == s.contrast && st.memBrightness == s.brightness &&
      std::abs(st.memPivotIndex - pivot) <= 10 && std::abs(st.memPivotGrey - static_cast<int32_t>(f)) > 1) {
    // Subtracts the smaller from the larger, since the unsigned difference would wrap.
    auto spanOf = [&](uint32_t a, uint32_t c) {
      return static_cast<int64_t>(conv.spanOfRawDifference(a > c ? a - c : c - a));
    };
    const int64_t dm = spanOf(stats.meanRaw, st.memMeanRaw);
    const int64_t dx = spanOf(stats.maxRaw, st.memMaxRaw);
    const int64_t dn = spanOf(stats.minRaw, st.memMinRaw);
    const int64_t change = 2 * dm + dx + dn;
    if (change < 2500) {
      // The smaller the change, the more the old pivot counts. Old grey 500, new 530 and a change
      // of 100 give (250000 + 53000) / 600 = 505.
      const int64_t w = std::max<int64_t>(change, 100);
      f = static_cast<uint32_t>((st.memPivotGrey * 500 + static_cast<int64_t>(f) * w) / (w + 500));
      // The map still belongs to the undamped pivot and has to be built again.
      mapTrial(f, pivot, st.curve, limit, st.greyMap);
    }
  }
  // 10. Memory.
  st.haveMemory = true;
  st.tickMs = tickMs;
  st.memContrast = s.contrast;
  st.memBrightness = s.brightness;
  st.memPivotIndex = pivot;
  // Stores the damped pivot, so the next frame is compared with what was really mapped.
  st.memPivotGrey = static_cast<int32_t>(f);
  st.memMaxRaw = stats.maxRaw;
  st.memMinRaw = stats.minRaw;
  st.memMeanRaw = stats.meanRaw;
}

// Divides the indexes at the two set temperatures: grey climbs from 0 to lowGrey, then to
// highGrey, then towards 255.
void fixedMap(const RawStats& stats, const ContrastSettings& s, const RawConversion& conv, GreyMapState& st) {
  const uint32_t rLo = conv.rawForTemperature(s.lowTemp);
  const uint32_t rHi = conv.rawForTemperature(s.highTemp);
  // The bounds take in both temperatures and the frame's whole raw range.
  st.mapHigh = static_cast<uint16_t>(std::max<uint32_t>(rHi, stats.maxRaw));
  st.mapLow = static_cast<uint16_t>(std::min<uint32_t>(rLo, stats.minRaw));
  const uint64_t l = scaledIndex(rLo, st.mapLow, st.mapHigh);
  const uint64_t h = scaledIndex(rHi, st.mapLow, st.mapHigh);
  const uint64_t lg = static_cast<uint64_t>(s.lowGrey & 255), hg = static_cast<uint64_t>(s.highGrey & 255);
  // Slopes; a zero-width piece gets slope 0 instead of a division by zero.
  const uint64_t lowSlope = l ? (lg << 24) / l : 0;
  // Greys are carried in quarters. Greys 50 and 200 at indexes 200 and 800 give a slope of 1 <<
  // 22, so index 500 becomes (300 + 200) >> 2 = 125. The unsigned difference relies on
  // buildGreyMap refusing lowGrey >= highGrey.
  const uint64_t midSlope = h > l ? ((4 * hg - 4 * lg) << 22) / (h - l) : 0;
  const uint64_t highSlope = h < 1023 ? ((1023 - 4 * hg) << 22) / (1023 - h) : 0;
  for (uint64_t i = 0; i < kBins; ++i) {
    uint64_t g;
    if (i <= l) g = (i * lowSlope) >> 24;
    else if (i < h) g = ((((i - l) * midSlope) >> 22) + 4 * lg) >> 2;
    else g = ((((i - h) * highSlope) >> 22) + 4 * hg) >> 2;
    st.greyMap[i] = static_cast<uint8_t>(std::min<uint64_t>(g, 255));
  }
}

}  // namespace

uint32_t mapIndexFactor(uint16_t mapLow, uint16_t mapHigh) {
  if (mapHigh <= mapLow) return 0;
  // 1023 << 22 is 4,290,772,992, just inside unsigned 32 bits. As the quotient is rounded down,
  // the product in mapIndexOf cannot exceed it.
  return (1023u << 22) / static_cast<uint32_t>(mapHigh - mapLow);
}

int32_t autoSpan(const ContrastSettings& s, const RawConversion& conv) {
  int64_t span = conv.rawSpan(static_cast<int32_t>(std::clamp<int64_t>(int64_t{s.minSpan} * 1000, INT32_MIN, INT32_MAX)));
  const int64_t c = s.contrast;
  // Higher contrast narrows the span and so steepens the map: 3000 becomes 1000 at contrast 100
  // and 9000 at -100.
  span = c >= 0 ? span - (span * c) / 150 : span - (span * c) / 50;
  // automaticMap divides by this span and by the map width derived from it, so it must not reach
  // 0.
  return static_cast<int32_t>(std::clamp<int64_t>(span, 128, INT32_MAX));
}

MapOutcome buildGreyMap(const RawFrame& frame, const RawStats& stats, const ContrastSettings& s,
                        const RawConversion& conv, uint64_t tickMs, GreyMapState& st) {
  // A single raw value leaves no range to map. The damping memory is not touched here.
  if (stats.minRaw == stats.maxRaw) {
    st.mapLow = st.mapHigh = stats.minRaw;
    std::memset(st.greyMap, 128, sizeof st.greyMap);
    std::memset(st.autoHistogram, 0, sizeof st.autoHistogram);
    st.autoHistogram[512] = frame.pixels();
    st.flat = true;
    st.valid = true;
    return MapOutcome::Flat;
  }
  if (s.fixedMapping) {
    // Returns before anything in st changes, so flat and valid still describe the previous map.
    if ((s.lowGrey & 255) >= (s.highGrey & 255) || s.lowTemp >= s.highTemp) return MapOutcome::Unchanged;
    fixedMap(stats, s, conv, st);
    st.flat = false;
    st.valid = true;
    return MapOutcome::Fixed;
  }
  automaticMap(frame, stats, s, conv, tickMs, st);
  st.flat = false;
  st.valid = true;
  return MapOutcome::Automatic;
}

void renderImage(const RawFrame& frame, const GreyMapState& st, uint8_t* image8, uint32_t* hist256) {
  const uint32_t n = frame.pixels();
  if (hist256) std::memset(hist256, 0, 256 * sizeof(uint32_t));
  if (st.flat) {
    std::memset(image8, 128, n);
    if (hist256) hist256[128] = n;
    return;
  }
  const uint32_t k = mapIndexFactor(st.mapLow, st.mapHigh);
  const uint16_t lo = st.mapLow, hi = st.mapHigh;
  if (hist256) {
    for (uint32_t p = 0; p < n; ++p) {
      uint32_t i = mapIndexOf(frame.raw[p], lo, hi, k);
      image8[p] = st.greyMap[i];
      // Counts the position on the raw scale, four indexes to a bin, not the grey written to the
      // image.
      ++hist256[i >> 2];
    }
  } else {
    for (uint32_t p = 0; p < n; ++p) image8[p] = st.greyMap[mapIndexOf(frame.raw[p], lo, hi, k)];
  }
}

void renderColourBar(uint8_t* bar, uint32_t width, uint32_t height, bool flat) {
  if (flat) {
    std::memset(bar, 128, static_cast<size_t>(width) * height);
    return;
  }
  // The step per row in 1/65536 grey. With 256 rows it is 65536 and row r holds r; with 101 rows
  // rounding leaves 254 in the last row. Fewer than two rows would divide by zero or wrap.
  const uint32_t m = height < 2 ? 0 : 0xFF0000u / (height - 1);
  for (uint32_t r = 0; r < height; ++r)
    std::memset(bar + static_cast<size_t>(r) * width, static_cast<int>(((static_cast<uint64_t>(r) * m) >> 16) & 255),
                width);
}

bool isothermRange(const ContrastSettings& s, const GreyMapState& st, const RawConversion& conv, int* first,
                   int* last) {
  // Temperatures off the map return 256 or -1, just outside the palette. After the one-sided
  // limits below, a band wholly above the map gives 256 > 255 and one wholly below gives 0 > -1,
  // so both count as empty.
  auto greyAt = [&](int32_t t) -> int {
    const uint32_t raw = conv.rawForTemperature(t);
    if (raw > st.mapHigh) return 256;
    if (raw < st.mapLow) return -1;
    return st.greyMap[scaledIndex(raw, st.mapLow, st.mapHigh)];
  };
  const int a = std::max(greyAt(s.lowTemp), 0);
  const int b = std::min(greyAt(s.highTemp), 255);
  if (a > b) return false;
  *first = a;
  *last = b;
  return true;
}

void applyIsotherm(const Rgbquad base[256], int first, int last, Rgbquad colour, Rgbquad out[256]) {
  for (int i = 0; i < 256; ++i) out[i] = (i >= first && i <= last) ? colour : base[i];
}

int32_t greyOfTemperature(int32_t temperature, const GreyMapState& st, uint16_t frameMaxRaw,
                          const RawConversion& conv) {
  const uint32_t r = conv.rawForTemperature(temperature);
  // The automatic map can reach above the frame's hottest pixel, hence the separate test against
  // its maximum.
  if (r > st.mapHigh || r > frameMaxRaw) return 256;
  if (r < st.mapLow) return 0;
  return st.greyMap[mapIndexOf(r, st.mapLow, st.mapHigh, mapIndexFactor(st.mapLow, st.mapHigh))];
}

void greyToTemperatureTable(const ContrastSettings& s, const GreyMapState& st, int32_t tb, int32_t tt,
                            int32_t out[256]) {
  if (s.fixedMapping) {
    const int64_t lg = s.lowGrey & 255, hg = s.highGrey & 255, lt = s.lowTemp, ht = s.highTemp;
    // Inverts the three pieces: with tb 10000, lowTemp 20000 and lowGrey 50, grey 25 gives 15000.
    // The outer divisors cannot be 0, because g < lg implies lg > 0 and g > hg implies hg < 255.
    for (int64_t g = 0; g < 256; ++g) {
      int64_t t;
      if (g < lg) t = tb < lt ? tb + (lt - tb) * g / lg : lt;
      else if (g <= hg) t = hg > lg ? lt + (g - lg) * (ht - lt) / (hg - lg) : lt;
      else t = ht < tt ? ht + (g - hg) * (tt - ht) / (255 - hg) : ht;
      out[g] = static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
    }
    return;
  }
  // Goes up the map and gives a grey the temperature of the first index that reaches it. If the
  // map jumps from 10 to 13, greys 11 to 13 share one temperature; greys beyond the highest one
  // reached get tt.
  int next = 0;
  for (int k = 0; k < kBins && next < 256; ++k) {
    // Treats temperature as linear in the index, which makes the table approximate.
    const int32_t t = static_cast<int32_t>(tb + (static_cast<int64_t>(k) * (int64_t{tt} - tb)) / 1023);
    for (; next <= st.greyMap[k]; ++next) out[next] = t;
  }
  for (; next < 256; ++next) out[next] = tt;
}

int32_t enhancedRegionWeight(uint32_t framePixels, uint32_t regionPixels, int32_t strength) {
  if (regionPixels == 0 || strength <= 0) return 0;
  const uint64_t n = framePixels, m = regionPixels;
  if (m > (4 * n) / 5) return 0;
  // The region's extra counts come to about strength times the frame: 307,200 pixels, a region of
  // 3,072 and strength 2 give weight 200, adding 614,400 counts.
  const uint64_t w = n * std::min<uint64_t>(static_cast<uint64_t>(strength), 4096) / m;
  // Keeps the frame's pixels plus the weighted region within 2^31 - 1 counts.
  const uint64_t cap = n < 0x7FFFFFFFu ? (0x7FFFFFFFu - n) / m : 0;
  return static_cast<int32_t>(std::min(w, cap));
}

}  // namespace brx
