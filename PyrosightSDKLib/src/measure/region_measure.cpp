/*
 * Reduces a probe, rectangle, ellipse, line or list of pixels of one raw frame to temperatures.
 * The area functions gather raw values in Extremes and pass them to areaResult, which converts
 * minimum, maximum and raw average; measureLine converts sample by sample instead, and lineProfile
 * converts everything at the line's centre. Coordinates are inclusive and checked before a pixel
 * is read, and a function with an out parameter leaves it unchanged when it fails. No state is
 * kept and no lock taken, so the frame has to stay unchanged during a call.
 */
#include "measure/region_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brx {
namespace {

// Running extremes in scan order: the first extreme keeps its position.
struct Extremes {
  uint32_t minRaw = 0xFFFFFFFFu, maxRaw = 0, minPos = 0, maxPos = 0;
  // Needs 64 bits: 640 x 480 pixels of 20000 already sum to about 6.1e9.
  uint64_t sum = 0;
  uint64_t count = 0;
  void add(uint32_t v, uint32_t pos) {
    // The count test makes the first sample set both extremes. Without it an area of zeros would
    // never beat maxRaw's initial 0, and maxPos would stay 0 instead of naming a pixel of the
    // area.
    if (count == 0 || v > maxRaw) maxRaw = v, maxPos = pos;
    if (count == 0 || v < minRaw) minRaw = v, minPos = pos;
    sum += v;
    ++count;
  }
};

// Minimum, maximum and average are converted at different positions, so their temperatures need
// not keep the order of the raw values. The minimum wins: 30010, 30000 and 29990 for minimum,
// maximum and average all end as 30010. The maximum is raised first because the average is then
// limited by it.
void makeConsistent(TemperatureInfo& t) {
  if (t.maxTemp < t.minTemp) t.maxTemp = t.minTemp;
  if (t.avgTemp > t.maxTemp) t.avgTemp = t.maxTemp;
  if (t.avgTemp < t.minTemp) t.avgTemp = t.minTemp;
}

// The average is the temperature of the mean raw value, converted once at the centre, and not the
// mean of the pixels' temperatures.
TemperatureInfo areaResult(const RawConversion& conv, const Extremes& e, uint32_t averageRaw, uint32_t centre) {
  TemperatureInfo t;
  t.minTemp = conv.rawToTemperature(static_cast<uint16_t>(e.minRaw), e.minPos, true);
  t.maxTemp = conv.rawToTemperature(static_cast<uint16_t>(e.maxRaw), e.maxPos, true);
  t.avgTemp = conv.rawToTemperature(static_cast<uint16_t>(averageRaw), centre, true);
  t.minPos = static_cast<int32_t>(e.minPos);
  t.maxPos = static_cast<int32_t>(e.maxPos);
  makeConsistent(t);
  return t;
}

// Frame position of the box's middle: width 10, columns 1..5 and rows 2..4 give 30 + 3 = 33, which
// is row 3, column 3.
uint32_t boxCentre(uint32_t width, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
  return static_cast<uint32_t>((uint64_t{width} * (uint64_t{top} + bottom)) / 2 + (uint64_t{left} + right) / 2);
}

bool validFrame(const RawFrame& f) { return f.raw && f.width && f.height; }

// Sample k of a line (statistics form): steep lines run from the upper end point, others from the left one.
struct LineWalk {
  int64_t xs, ys, xe, ye;
  bool steep;
  int64_t samples;
  // Orders the end points along the longer axis, so that the coordinate stepped by one per sample
  // always rises. Swapping the two arguments therefore yields the same pixels.
  LineWalk(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const int64_t dx = std::llabs(int64_t{x0} - x1), dy = std::llabs(int64_t{y0} - y1);
    steep = dx < dy;
    bool firstStarts = steep ? y0 <= y1 : x0 <= x1;
    xs = firstStarts ? x0 : x1, ys = firstStarts ? y0 : y1;
    xe = firstStarts ? x1 : x0, ye = firstStarts ? y1 : y0;
    samples = (steep ? ye - ys : xe - xs) + 1;
  }
  // The other coordinate is interpolated and cut toward the start: from (0, 0) to (4, 2), k = 3
  // gives (3, 1). The divisor is the longer extent, which is zero only when both points coincide;
  // measureLine refuses that case before it builds a walk.
  void at(int64_t k, int64_t& x, int64_t& y) const {
    if (steep) {
      y = ys + k;
      x = xs + (k * (xe - xs)) / (ye - ys);
    } else {
      x = xs + k;
      y = ys + (k * (ye - ys)) / (xe - xs);
    }
  }
};

}  // namespace

int32_t probeTemperature(const RawFrame& frame, const RawConversion& conv, uint32_t position, int32_t size) {
  if (!validFrame(frame) || position >= frame.pixels()) return kProbeOutside;
  // A size other than 1, 3 or 5 measures 7 x 7.
  const int64_t k = size == 1 ? 0 : size == 3 ? 1 : size == 5 ? 2 : 3;
  const int64_t cx = position % frame.width, cy = position / frame.width;
  uint64_t sum = 0, count = 0;
  // The window is cut at the frame's edges and the mean taken over what remains: size 3 in a
  // corner averages 4 pixels. The centre pixel always counts, so the division below is never by
  // zero.
  for (int64_t y = std::max<int64_t>(cy - k, 0); y <= std::min<int64_t>(cy + k, frame.height - 1); ++y)
    for (int64_t x = std::max<int64_t>(cx - k, 0); x <= std::min<int64_t>(cx + k, frame.width - 1); ++x) {
      sum += frame.raw[y * frame.width + x];
      ++count;
    }
  return conv.rawToTemperature(static_cast<uint16_t>(sum / count), position, true);
}

uint32_t measureRectangle(const RawFrame& frame, const RawStats& stats, const RawConversion& conv, uint32_t left,
                          uint32_t top, uint32_t right, uint32_t bottom, TemperatureInfo& out) {
  if (!validFrame(frame) || left > right || right >= frame.width || top > bottom || bottom >= frame.height)
    return BRX_ERR_ARGUMENT;
  const uint32_t centre = boxCentre(frame.width, left, top, right, bottom);
  Extremes e;
  uint32_t average;
  // The whole frame takes its values from stats without a scan, so stats must belong to this very
  // frame. e.count stays 0 on this path, which is why the average is kept apart from e.
  if (left == 0 && top == 0 && right == frame.width - 1 && bottom == frame.height - 1) {
    e.minRaw = stats.minRaw, e.minPos = stats.minPos, e.maxRaw = stats.maxRaw, e.maxPos = stats.maxPos;
    average = stats.meanRaw;
  } else {
    for (uint32_t y = top; y <= bottom; ++y) {
      const uint16_t* row = frame.raw + static_cast<size_t>(y) * frame.width;
      for (uint32_t x = left; x <= right; ++x) e.add(row[x], y * frame.width + x);
    }
    average = static_cast<uint32_t>(e.sum / e.count);
  }
  out = areaResult(conv, e, average, centre);
  return 0;
}

// Tests whether the distances from the point to the two foci add up to no more than the long axis.
// Doubled coordinates avoid half pixels. For the box 0..10 by 0..6, c is 8 and the foci lie at
// columns 1 and 9: (0, 3) sums to 2 + 18 = 20, within 2 * 10, while (1, 0) gives 23 and is
// outside.
bool ellipseContains(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, uint32_t px, uint32_t py) {
  if (px < left || px > right || py < top || py > bottom) return false;
  const int64_t d = int64_t{right} - left, h = int64_t{bottom} - top, x = px, y = py;
  if (d < h) {
    // Long axis vertical: foci on the centre column, sums of distances in doubled coordinates.
    const float c = std::sqrt(static_cast<float>(h * h - d * d));
    const int64_t f1 = static_cast<int64_t>(static_cast<float>(top + bottom) - c) / 2;
    const int64_t f2 = static_cast<int64_t>(static_cast<float>(top + bottom) + c) / 2;
    const int64_t j = 2 * x - left - right;
    const float s = std::sqrt(static_cast<float>(4 * (y - f1) * (y - f1) + j * j)) +
                    std::sqrt(static_cast<float>(4 * (y - f2) * (y - f2) + j * j));
    return static_cast<int64_t>(s) <= 2 * h;
  }
  // A circle comes here too: c is 0 and both foci fall on the centre.
  const float c = std::sqrt(static_cast<float>(d * d - h * h));
  const int64_t g1 = static_cast<int64_t>(static_cast<float>(left + right) - c) / 2;
  const int64_t g2 = static_cast<int64_t>(static_cast<float>(left + right) + c) / 2;
  const int64_t k = 2 * y - top - bottom;
  const float s = std::sqrt(static_cast<float>(4 * (x - g1) * (x - g1) + k * k)) +
                  std::sqrt(static_cast<float>(4 * (x - g2) * (x - g2) + k * k));
  // The cast drops the fraction, so a sum less than one above the limit still counts as inside.
  return static_cast<int64_t>(s) <= 2 * d;
}

uint32_t measureEllipse(const RawFrame& frame, const RawConversion& conv, uint32_t left, uint32_t top,
                        uint32_t right, uint32_t bottom, TemperatureInfo& out) {
  if (!validFrame(frame) || left >= right || right >= frame.width || top >= bottom || bottom >= frame.height)
    return BRX_ERR_ARGUMENT;
  Extremes e;
  // Along a row the sum of the focal distances is convex and least at the foci's middle column, so the members
  // form one interval around it. Its ends are found by bisection, so only they cost square roots.
  const int64_t d = int64_t{right} - left, h = int64_t{bottom} - top;
  int64_t twiceMiddle = int64_t{left} + right;
  if (d >= h) {
    const float c = std::sqrt(static_cast<float>(d * d - h * h));
    // Cuts the foci to whole columns exactly as ellipseContains does; the search has to start from
    // the middle of the foci that the test really uses.
    twiceMiddle = static_cast<int64_t>(static_cast<float>(left + right) - c) / 2 +
                  static_cast<int64_t>(static_cast<float>(left + right) + c) / 2;
  }
  // An odd sum puts the middle between two columns, so both neighbours are candidates: 9 gives 4
  // and 5.
  const uint32_t nearA = static_cast<uint32_t>(std::clamp<int64_t>(twiceMiddle / 2, left, right));
  const uint32_t nearB = static_cast<uint32_t>(std::clamp<int64_t>((twiceMiddle + 1) / 2, left, right));
  for (uint32_t y = top; y <= bottom; ++y) {
    uint32_t best;
    // If neither middle column is inside, the row has no members and is skipped.
    if (ellipseContains(left, top, right, bottom, nearA, y)) best = nearA;
    else if (ellipseContains(left, top, right, bottom, nearB, y)) best = nearB;
    else continue;
    // hi is a member throughout, so the loop closes in on the leftmost one.
    uint32_t lo = left, hi = best;
    while (lo < hi) {
      const uint32_t m = lo + (hi - lo) / 2;
      if (ellipseContains(left, top, right, bottom, m, y)) hi = m;
      else lo = m + 1;
    }
    const uint32_t first = lo;
    lo = best, hi = right;
    while (lo < hi) {
      // Here lo is the member, and m is rounded up: with lo 4 and hi 5, rounding down would give m
      // = 4 again and the loop would not end.
      const uint32_t m = lo + (hi - lo + 1) / 2;
      if (ellipseContains(left, top, right, bottom, m, y)) lo = m;
      else hi = m - 1;
    }
    const uint32_t last = lo;
    const uint16_t* row = frame.raw + static_cast<size_t>(y) * frame.width;
    for (uint32_t x = first; x <= last; ++x) e.add(row[x], y * frame.width + x);
  }
  if (e.count == 0) return BRX_ERR_ARGUMENT;
  out = areaResult(conv, e, static_cast<uint32_t>(e.sum / e.count), boxCentre(frame.width, left, top, right, bottom));
  return 0;
}

uint32_t measureLine(const RawFrame& frame, const RawConversion& conv, uint32_t x0, uint32_t y0, uint32_t x1,
                     uint32_t y1, TemperatureInfo& out) {
  if (!validFrame(frame) || x0 >= frame.width || x1 >= frame.width || y0 >= frame.height || y1 >= frame.height ||
      (x0 == x1 && y0 == y1))
    return BRX_ERR_ARGUMENT;
  const LineWalk walk(x0, y0, x1, y1);
  int32_t tMin = 0, tMax = 0;
  uint32_t pMin = 0, pMax = 0;
  int64_t sum = 0;
  for (int64_t k = 0; k < walk.samples; ++k) {
    int64_t x, y;
    walk.at(k, x, y);
    const uint32_t pos = static_cast<uint32_t>(y * frame.width + x);
    const int32_t t = conv.rawToTemperature(frame.raw[pos], pos, true);
    // Strict comparisons keep the first of equal extremes in walking order, which for a steep line
    // starts at its upper end.
    if (k == 0 || t > tMax) tMax = t, pMax = pos;
    if (k == 0 || t < tMin) tMin = t, pMin = pos;
    sum += t;
  }
  out.minTemp = tMin;
  out.maxTemp = tMax;
  out.avgTemp = static_cast<int32_t>(sum / walk.samples);
  out.minPos = static_cast<int32_t>(pMin);
  out.maxPos = static_cast<int32_t>(pMax);
  return 0;
}

// Writes the samples in order of rising x, or from the first point when the line is vertical. This
// differs from LineWalk, which starts steep lines at the top. Only the three temperatures of out
// are set; its positions are left alone.
uint32_t lineProfile(const RawFrame& frame, const RawConversion& conv, uint32_t x0, uint32_t y0, uint32_t x1,
                     uint32_t y1, int32_t* profile, uint32_t capacity, TemperatureInfo& out, uint32_t* written) {
  if (!validFrame(frame) || !profile || capacity == 0 || x0 >= frame.width || x1 >= frame.width ||
      y0 >= frame.height || y1 >= frame.height || (x0 == x1 && y0 == y1))
    return BRX_ERR_ARGUMENT;
  const int64_t dx = std::llabs(int64_t{x1} - x0), dy = std::llabs(int64_t{y1} - y0);
  // A profile shorter than the line is filled from the start point: (0, 0) to (9, 3) has 10
  // samples, and a capacity of 4 takes the first 4. The extremes and the average then cover those
  // 4 alone.
  const int64_t n = std::min<int64_t>(capacity, std::max(dx, dy) + 1);
  // The start is the point with the smaller x (the first point when both x are equal).
  const bool firstStarts = x0 <= x1;
  const int64_t xs = firstStarts ? x0 : x1, ys = firstStarts ? y0 : y1;
  const int64_t xe = firstStarts ? x1 : x0, ye = firstStarts ? y1 : y0;
  const bool steep = dx < dy;
  // The start is chosen by x, so a steep line may have to walk upwards.
  const int64_t step = ye >= ys ? 1 : -1;
  uint32_t rMin = 0xFFFF, rMax = 0;
  uint64_t sum = 0;
  for (int64_t k = 0; k < n; ++k) {
    int64_t x, y;
    if (steep) {
      y = ys + step * k;
      x = xs + (k * (xe - xs)) / dy;
    } else {
      x = xs + k;
      y = ys + (k * (ye - ys)) / (xe - xs);
    }
    const uint16_t v = frame.raw[y * frame.width + x];
    // Raw values are parked here and converted in place by the last loop, once the centre is
    // known.
    profile[k] = v;
    rMin = std::min<uint32_t>(rMin, v);
    rMax = std::max<uint32_t>(rMax, v);
    sum += v;
  }
  // Centre of the whole line, even when the profile was cut.
  const uint32_t centre = static_cast<uint32_t>((uint64_t{x0} + x1) / 2 + ((uint64_t{y0} + y1) * frame.width) / 2);
  out.minTemp = conv.rawToTemperature(static_cast<uint16_t>(rMin), centre, false);
  out.maxTemp = conv.rawToTemperature(static_cast<uint16_t>(rMax), centre, false);
  out.avgTemp = conv.rawToTemperature(static_cast<uint16_t>(sum / n), centre, false);
  for (int64_t k = 0; k < n; ++k) profile[k] = conv.rawToTemperature(static_cast<uint16_t>(profile[k]), centre, false);
  *written = static_cast<uint32_t>(n);
  return 0;
}

// Measures any set of pixels, given as y * width + x. A repeated position counts again in the
// average and in the centre. One position outside the frame fails the whole call.
uint32_t measureRegion(const RawFrame& frame, const RawConversion& conv, const uint32_t* positions, uint32_t count,
                       TemperatureInfo& out) {
  if (!validFrame(frame) || !positions || count == 0) return BRX_ERR_ARGUMENT;
  const uint32_t n = frame.pixels();
  Extremes e;
  uint64_t cols = 0, rows = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t p = positions[i];
    if (p >= n) return BRX_ERR_ARGUMENT;
    e.add(frame.raw[p], p);
    cols += p % frame.width;
    rows += p / frame.width;
  }
  // Mean column and mean row, each rounded down: at width 10, positions 12 and 34 give column 3
  // and row 2, so 23. The centre need not be one of the listed pixels.
  const uint32_t centre = static_cast<uint32_t>(cols / count + uint64_t{frame.width} * (rows / count));
  out = areaResult(conv, e, static_cast<uint32_t>(e.sum / count), centre);
  return 0;
}

}  // namespace brx
