/*
 * Turns raw values into temperatures in two stages, with the inverse conversions beside them. The
 * raw coding and the calibration record are set first; installing a record also replaces the
 * coding flag, the shift and the table. For a pixel, window or hot-spot correction works on
 * radiance and goes back to a raw value, the calibration segments turn that into a temperature,
 * and drift, scene average and distance from the centre are summed as one radiance change applied
 * at the end. The corrected conversion reads the frame context, so setFrame has to come before it.
 */
#include "proc/temperature_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brx {

namespace {
int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
// Multiplies because a left shift of a negative value is not defined in older C++ standards.
int64_t shl(int64_t v, int s) { return v * (int64_t(1) << s); }
// NaN (a corrupt coefficient in a loaded file) counts as no correction.
float floatToIntRange(float v) { return std::isnan(v) ? 0.0f : v > 2.0e9f ? 2.0e9f : v < -2.0e9f ? -2.0e9f : v; }
}  // namespace

TemperatureConverter::TemperatureConverter() : table_(&radianceTable(7)) {}

void TemperatureConverter::resetCoding() {
  radianceCoded_ = 0;
  rawScale_ = 8;
  rawShift_ = 3;
  rawOffset_ = -50000;
  radianceShift_ = 0;
}

int TemperatureConverter::setRawCoding(int32_t radianceShift, int32_t rawScale, int32_t rawOffset) {
  // With this record the announced scale and offset go into calibration segment 0, and the
  // converter's own scale, shift and offset keep their values.
  if (calPresent_ && cal_.name == kShutterlessName) {
    radianceCoded_ = 0;
    cal_.setSegment0(rawScale, rawOffset);
    return 1;
  }
  // A held calibration has a say: without its radiance flag the coding is linear whatever the
  // shift.
  const bool radiance = radianceShift >= 1 && radianceShift <= 7 && (!calPresent_ || cal_.radianceCoded != 0);
  const bool pow2 = rawScale > 0 && (rawScale & (rawScale - 1)) == 0;
  // Linear values are scaled by shifting, hence the power of two. Returning here leaves the
  // previous coding in force.
  if (!radiance && !pow2) return 0;
  radianceCoded_ = radiance ? 1 : 0;
  // Only a shift in 0..7 can be applied; the radiance coding needs 1..7, the linear one keeps 0.
  radianceShift_ = radianceShift >= 0 && radianceShift <= 7 ? radianceShift : 0;
  rawScale_ = rawScale;
  rawOffset_ = rawOffset;
  if (pow2) {
    int s = 0;
    while ((1 << s) != rawScale) ++s;
    rawShift_ = s;
  }
  return 1;
}

int TemperatureConverter::selectRadianceTable(uint32_t selector) {
  if (selector > 8) return 0;
  selector_ = selector == 0 ? 7 : int(selector);
  table_ = &radianceTable(selector_);
  return 1;
}

TemperatureConverter::Install TemperatureConverter::setCalibration(const uint8_t* record) {
  CalibrationRecord next;
  switch (next.load(record)) {
    case CalibrationRecord::Load::Refused:
      return Install::Refused;
    // cal_ is not replaced. If a record is already held, its coding and table are applied again
    // below; otherwise the result is Ignored.
    case CalibrationRecord::Load::WrongSegmentCount:
      break;
    case CalibrationRecord::Load::Installed:
      cal_ = next;
      calPresent_ = true;
      break;
  }
  if (!calPresent_) return Install::Ignored;
  radianceCoded_ = cal_.radianceCoded != 0 ? 1 : 0;
  radianceShift_ = cal_.radianceShift;
  selectRadianceTable(uint32_t(cal_.tableSelector));
  return Install::Installed;
}

int64_t TemperatureConverter::rawToRadiance(int64_t raw) const {
  // A radiance shift of 5 leaves a shift of 2, so raw 1000 stands for radiance 4000.
  if (radianceCoded_) return shl(raw, shiftOf());
  // In the default coding raw 10000 is 10000 * 8 - 50000 = 30000 m°C, which the table then turns
  // into radiance.
  return table_->temperatureToRadiance(clamp32(shl(raw, rawShift_) + rawOffset_));
}

int64_t TemperatureConverter::radianceToRaw(int64_t v) const {
  if (radianceCoded_) return v >> shiftOf();
  const int64_t r = (int64_t(table_->radianceToTemperature(clamp32(v))) - rawOffset_) >> rawShift_;
  return r < 0 ? 0 : r;
}

int32_t TemperatureConverter::temperatureToRaw(int32_t t) const {
  if (radianceCoded_) return table_->temperatureToRadiance(t) >> shiftOf();
  const int64_t r = (int64_t(t) - rawOffset_) >> rawShift_;
  return r < 0 ? 0 : clamp32(r);
}

int32_t TemperatureConverter::rawSpan(int32_t dt) const {
  // Radiance is not linear in temperature, so the span is measured upward from 30 °C. In the
  // default linear coding 2000 m°C are 250 raw steps.
  const int64_t n = radianceCoded_ ? int64_t(table_->radianceDifference(30000, dt)) >> shiftOf() : int64_t(dt) >> rawShift_;
  return n > 65535 ? 65535 : int32_t(n);
}

int32_t TemperatureConverter::codedTemperature(int64_t raw) const {
  if (radianceCoded_) return table_->radianceToTemperature(clamp32(shl(raw, shiftOf())));
  return clamp32(shl(raw, rawShift_) + rawOffset_);
}

int32_t TemperatureConverter::rawOfZero() const {
  const int64_t z = radianceCoded_ ? int64_t(table_->temperatureToRadiance(0)) >> shiftOf()
                                   : int64_t(-rawOffset_) >> rawShift_;
  return z < 0 ? 0 : clamp32(z);
}

uint32_t TemperatureConverter::hotSpotThreshold() {
  if (!thresholdValid_) {
    const int32_t tMax = codedTemperature(frame_.rawMax), tMean = codedTemperature(frame_.rawMean);
    // Hot means above the mean by a third of the distance to the maximum: mean 10000 and maximum
    // 10600 give 10200 in the default coding. With less than 2 °C between them the threshold is
    // 65535, which no 16-bit value exceeds, so the frame has no hot spots.
    threshold_ = int64_t(tMax) - tMean >= 2000 ? frame_.rawMean + (frame_.rawMax - frame_.rawMean) / 3 : 65535;
    thresholdValid_ = true;
  }
  return threshold_;
}

// Measures the spot around pixel p by walking outward in square rings until a ring's mean is no
// longer above the threshold. The background is the mean of the cool pixels in a slightly larger
// square.
bool TemperatureConverter::hotSpot(int64_t p, double& radius, int64_t& background) {
  const int w = frame_.width, h = frame_.height;
  if (!frame_.raw || w <= 0 || h <= 0 || p < 0 || p >= int64_t(w) * h) return false;
  const uint16_t* raw = frame_.raw;
  const uint32_t thr = hotSpotThreshold();
  if (raw[p] <= thr) return false;
  double x = cal_.spotKnee;
  // The knee is given in unzoomed pixels, while the rings are counted in zoomed ones.
  if (frame_.zoomLevel > 0) x *= double(1 << frame_.zoomLevel);
  const int px = int(p % w), py = int(p / w);
  // Largest ring that fits inside the image; the ring and square reads below rely on it for their
  // bounds.
  const int g = std::min(std::min(px, py), std::min(w - px - 1, h - py - 1));
  int64_t b = raw[p];
  int t = 0, o = 1;
  double u = 0;
  while (o <= g) {
    int64_t sum = 0;
    for (int k = -o; k <= o; ++k) {
      sum += raw[int64_t(py - o) * w + px + k] + raw[int64_t(py + o) * w + px + k];
      // Corners were already added with the rows, so a ring holds 8 * o pixels: for o = 2, 10 from
      // the rows and 6 from the sides.
      if (k != -o && k != o) sum += raw[int64_t(py + k) * w + px - o] + raw[int64_t(py + k) * w + px + o];
    }
    const int64_t m = sum / (8 * o);
    if (m > int64_t(thr)) {
      b = m;
      t = o;
      // One pixel at a time up to the knee, then steps of about an eighth, from 16 to 18, to keep
      // large spots cheap.
      o = (o <= x || (9 * o) / 8 < o + 1) ? o + 1 : (9 * o) / 8;
      continue;
    }
    // The edge is interpolated between the last hot ring and the first cool one: threshold 10200,
    // mean 10400 at ring 2 and 10000 at ring 3 give a radius of 2.5.
    u = double(float(int64_t(thr) - b) * float(o - t) / float(m - b) + float(t));
    break;  // u is never 0 here: b lies above the threshold and m does not
  }
  if (u == 0) {
    // The spot reaches the last ring that fits, so its size is known only as at least g. That is
    // enough only when g lies beyond the knee.
    if (x >= g) return false;
    u = g;
  }
  const int v = std::min(int(u + 2.5), g);
  int64_t count = 0, s = 0;
  for (int dy = -v; dy <= v; ++dy)
    for (int dx = -v; dx <= v; ++dx) {
      const uint16_t q = raw[int64_t(py + dy) * w + px + dx];
      if (q <= thr) ++count, s += q;
    }
  if (count == 0) return false;
  radius = frame_.zoomLevel > 0 ? u / double(1 << frame_.zoomLevel) : u;
  background = s / count;
  return true;
}

void TemperatureConverter::useDefaultAverageCorrection(int32_t fpaWidth) {
  // The record's first temperature is the camera's word, any 32-bit value: the reference is worked out wide.
  const int64_t first = cal_.calFirstTemp;
  int64_t ref;
  float coeff;
  if (fpaWidth >= 640) ref = first - 10000, coeff = -0.1f;
  else if (fpaWidth >= 384) ref = first - 8000, coeff = -0.1f;
  else if (fpaWidth >= 320) ref = first - 10000, coeff = -0.08f;
  else ref = first - 8000, coeff = -0.15f;
  // A first temperature of 35000 on a 640 sensor would give 25000 and is capped to 22000.
  setAverageCorrection(int32_t(std::clamp<int64_t>(ref, INT32_MIN, 22000)), coeff);
}

int32_t TemperatureConverter::rawToTemperature(uint16_t raw, int64_t pixelIndex, bool withCorrections) {
  if (!calPresent_) return codedTemperature(raw);
  const CalibrationRecord& e = cal_;
  int64_t v = raw;
  const float w = e.windowTransmission;
  if (w > 0.01f && w < 0.99f) {
    const float ru = float(table_->temperatureToRadiance(codedTemperature(raw)));
    const float rw = float(table_->temperatureToRadiance(second_));
    // The reading is taken as w parts scene and 1 - w parts window at the second internal
    // temperature, and solved for the scene: 20000 measured, 15000 for the window and w = 0.8 give
    // 21250. This runs even without withCorrections and excludes the hot-spot correction.
    int64_t r = int64_t(floatToIntRange((ru - (1 - w) * rw) / w));
    if (r < table_->value(31)) r = table_->value(31);
    v = radianceToRaw(r);
  } else if (withCorrections && e.spotRefRadius >= 1 && e.spotKnee >= 1 && e.spotSlopeLow > 0 &&
             e.spotSlopeHigh > 0) {
    double radius = 0;
    int64_t back = 0;
    if (hotSpot(pixelIndex, radius, back)) {
      auto curve = [&](double x) {
        return x <= e.spotKnee ? x * e.spotSlopeLow + e.spotOffsetLow : x * e.spotSlopeHigh + e.spotOffsetHigh;
      };
      const double u = double(rawToRadiance(raw)), c = double(rawToRadiance(back));
      const double ref = curve(e.spotRefRadius);
      if (ref != 0) {
        // The contrast to the background is raised by what the curve lacks against the reference
        // radius. With 20000 over 10000 and a curve ratio of 0.8 the result is 22000; at the
        // reference radius nothing changes.
        const double r = (u - c) * (1 - curve(radius) / ref) + u;
        v = radianceToRaw(int64_t(std::fmax(-2e9, std::fmin(2e9, r))));
      }
    }
  }
  // In the radiance coding the segments take a temperature; in the linear coding they take the raw
  // value itself.
  if (radianceCoded_) v = table_->radianceToTemperature(clamp32(shl(std::min<int64_t>(std::max<int64_t>(v, -(1 << 23)), 1 << 23), shiftOf())));
  // The last segment has no limit checked and takes whatever exceeds the others.
  int i = e.segCount - 1;
  for (int k = 0; k < e.segCount - 1; ++k)
    if (v <= e.segLimit[k]) {
      i = k;
      break;
    }
  const int32_t m = clamp32(((int64_t(e.segMul[i]) * v) >> e.segShift) + e.segAdd[i]);

  const int64_t a = first_, b = second_, a0 = latchedFirst_, b0 = latchedSecond_;
  const int64_t r0 = int64_t(e.calFirstTemp) - e.calSecondTemp + b0;
  const int64_t d = driftVariant_ == 0 ? std::clamp<int64_t>(a0 - r0, -1000, 1000) : std::clamp<int64_t>(r0 - a0, -5000, 1000);
  // Drift since the latch, plus the clamped offset d. With calibration temperatures 30000 and
  // 28000, latched 30500 and 28100, variant 0 gives d = 400; current values 30700 and 28200 then
  // give 400 + 200 - 200 = 400.
  const int64_t r = d + 2 * (b - b0) - (a - a0);
  int64_t c = table_->radianceDifference(int32_t(a0), clamp32(r));
  if (withCorrections) {
    if (avgCoeff_ != 0) {
      int32_t f = frame_.averageTemp;
      if (int64_t(e.rangeHigh) - e.rangeLow <= 50000) f = std::clamp(f, 5000, 40000);
      else f = std::clamp(f, -80000, 80000);
      c += table_->radianceDifference(35000, int32_t(floatToIntRange(float(int64_t(f) - avgRefTemp_) * avgCoeff_)));
    }
    if (e.radialCoeff != 0 && frame_.width > 0 && frame_.height > 0) {
      const double dx = double(pixelIndex % frame_.width) - frame_.width / 2;
      const double dy = double(pixelIndex / frame_.width) - frame_.height / 2;
      const double x = std::sqrt(dx * dx + dy * dy);
      const double k = e.radialCoeff;
      // Grows with the distance from the centre and with the radiance difference to the first
      // internal temperature, and vanishes where the two are equal.
      const double add = double(table_->temperatureToRadiance(m) - int64_t(table_->temperatureToRadiance(int32_t(a)))) * (-x * k);
      c += int64_t(std::fmax(-2e9, std::fmin(2e9, add)));
    }
  }
  // The sum is converted at the pixel's own temperature, since the same radiance change means
  // fewer degrees where the table is steeper.
  return clamp32(int64_t(m) + table_->temperatureStep(m, clamp32(c)));
}

}  // namespace brx
