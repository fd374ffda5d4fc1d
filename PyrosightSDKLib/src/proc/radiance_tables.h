// The eight radiance tables: radiance against temperature in 647 steps of 4.096 °C from -150 °C, one table per
// radiance table selector (1 to 8). Each table is generated from Planck's law integrated over a long-wave band;
// band and scale are fitted to the table's six known rows, and a smooth correction makes those rows exact.
// Tables are immutable once built; channels point at the one they selected.
#pragma once
#include <array>
#include <cstdint>

namespace brx {

constexpr int kRadianceEntries = 647;
constexpr int32_t kRadianceStepMilli = 4096;
constexpr int32_t kRadianceBaseMilli = -150000;

struct RadianceAnchor {
  int index;
  int32_t value;
};
constexpr int kAnchorCount = 6;

// The rows every camera of a selector agrees on (selector 1 first).
const std::array<RadianceAnchor, kAnchorCount>& radianceAnchors(int table);

class RadianceTable {
 public:
  // Builds table `table` (0..7) from its band fit.
  explicit RadianceTable(int table);

  int32_t value(int i) const { return r_[i]; }
  const int32_t* values() const { return r_.data(); }
  // Fitted band (micrometres) and scale, for reports and tests.
  double bandLow() const { return bandLow_; }
  double bandHigh() const { return bandHigh_; }

  // Conversions (m°C, integer fixed point, divisions truncating toward zero).
  int32_t temperatureToRadiance(int32_t t) const;
  int32_t radianceToTemperature(int32_t v) const;
  int32_t radianceDifference(int32_t t, int32_t dt) const;
  int32_t temperatureStep(int32_t t, int32_t dr) const;

 private:
  static int cellOf(int32_t t);
  int64_t interpolate(int32_t t) const;  // without the clamp at 0

  std::array<int32_t, kRadianceEntries> r_{};
  std::array<int32_t, kRadianceEntries - 1> s_{};  // reciprocal slopes, 2^24 / step, rounded
  double bandLow_ = 0, bandHigh_ = 0;
};

// The shared, built-once table of selector 1..8.
const RadianceTable& radianceTable(int selector);

// Band radiance of a black body at `kelvin` between two wavelengths (micrometres), W / (m^2 sr) scaled by 1e6.
double bandRadiance(double kelvin, double lowUm, double highUm);

}  // namespace brx
