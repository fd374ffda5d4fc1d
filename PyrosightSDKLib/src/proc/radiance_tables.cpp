/*
 * Builds tables of radiance against temperature and converts in both directions with them. A
 * table's constructor searches for the wavelength band whose integrated radiance best follows the
 * anchor rows, fills the entries from that band, and then derives the reciprocal slopes that the
 * inverse conversions multiply by. All later queries only read these two arrays, and those
 * starting from a temperature find their cell through the same clamped lookup. Tables are made on
 * first request and shared from then on.
 */
#include "proc/radiance_tables.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace brx {

namespace {

// Each pair is a row index and its radiance. The first and last rows, 0 and 646, must stay
// anchors: the constructor interpolates its correction between neighbours and needs one on either
// side of every entry.
constexpr std::array<std::array<RadianceAnchor, kAnchorCount>, 8> kAnchors = {{
    {{{0, 10}, {37, 7955}, {44, 13586}, {61, 35832}, {159, 366934}, {646, 3254519}}},
    {{{0, 14}, {37, 9230}, {44, 15577}, {61, 40286}, {159, 398492}, {646, 3481239}}},
    {{{0, 20}, {37, 10731}, {44, 17875}, {61, 45256}, {159, 431343}, {646, 3708736}}},
    {{{0, 25}, {37, 11707}, {44, 19346}, {61, 48347}, {159, 450635}, {646, 3838296}}},
    {{{0, 33}, {37, 12895}, {44, 21111}, {61, 51974}, {159, 472230}, {646, 3979739}}},
    {{{0, 41}, {37, 14043}, {44, 22794}, {61, 55349}, {159, 491380}, {646, 4101998}}},
    {{{0, 51}, {37, 15147}, {44, 24393}, {61, 58487}, {159, 508416}, {646, 4208216}}},
    {{{0, 63}, {37, 16207}, {44, 25909}, {61, 61402}, {159, 523615}, {646, 4300937}}},
}};

// Row 0 is -150 °C or 123.15 K, row 37 is 1.552 °C or 274.702 K.
double kelvinAt(int i) { return (double(i) * kRadianceStepMilli + kRadianceBaseMilli) / 1000.0 + 273.15; }

// log of the least-squares scale and the sum of squared log residuals of a band against the anchors.
double fitError(const std::array<RadianceAnchor, kAnchorCount>& a, double lo, double hi, double* logScale) {
  // Impossible or extreme bands get a huge error, which drives the search back inside. Written as
  // a negation so that NaN edges are rejected too; logScale is not written in this case.
  if (!(lo > 1.0 && hi > lo + 0.2 && hi < 40.0)) return 1e30;
  double d[kAnchorCount];
  double mean = 0;
  for (int j = 0; j < kAnchorCount; ++j) {
    d[j] = std::log(double(a[j].value)) - std::log(bandRadiance(kelvinAt(a[j].index), lo, hi));
    mean += d[j];
  }
  // In logs a scale factor is a plain offset, and its best value is the mean difference. This
  // leaves just the two band edges to search for.
  mean /= kAnchorCount;
  double e = 0;
  for (double x : d) e += (x - mean) * (x - mean);
  if (logScale) *logScale = mean;
  return e;
}

// Nelder-Mead over (low, high) of the band, started at the classic 8 to 14 micrometre window.
void fitBand(const std::array<RadianceAnchor, kAnchorCount>& a, double& lo, double& hi) {
  double p[3][2] = {{8.0, 14.0}, {9.0, 14.0}, {8.0, 15.5}};
  double f[3];
  for (int k = 0; k < 3; ++k) f[k] = fitError(a, p[k][0], p[k][1], nullptr);
  // The number of rounds is fixed, with no convergence test, so the same anchors take the same
  // path each time.
  for (int iter = 0; iter < 400; ++iter) {
    int best = 0, worst = 0;
    for (int k = 1; k < 3; ++k) {
      if (f[k] < f[best]) best = k;
      if (f[k] > f[worst]) worst = k;
    }
    // The three indices add up to 3, so best 0 and worst 2 leave 1. With three equal errors best
    // and worst are both 0 and this would give 3, past the array; the next line then assigns
    // distinct corners.
    int mid = 3 - best - worst;
    if (best == worst) mid = (best + 1) % 3, worst = (best + 2) % 3;
    const double c[2] = {(p[best][0] + p[mid][0]) / 2, (p[best][1] + p[mid][1]) / 2};
    // Point on the line through the centre c and the worst corner: t = 1 is that corner, -1 its
    // reflection, -2 the expansion and 0.5 the contraction.
    auto at = [&](double t, double* q) {
      q[0] = c[0] + t * (p[worst][0] - c[0]);
      q[1] = c[1] + t * (p[worst][1] - c[1]);
      return fitError(a, q[0], q[1], nullptr);
    };
    double r[2], e[2], k2[2];
    const double fr = at(-1.0, r);
    if (fr < f[best]) {
      const double fe = at(-2.0, e);
      if (fe < fr) p[worst][0] = e[0], p[worst][1] = e[1], f[worst] = fe;
      else p[worst][0] = r[0], p[worst][1] = r[1], f[worst] = fr;
    } else if (fr < f[mid]) {
      p[worst][0] = r[0], p[worst][1] = r[1], f[worst] = fr;
    } else {
      const double fc = at(0.5, k2);
      if (fc < f[worst]) {
        p[worst][0] = k2[0], p[worst][1] = k2[1], f[worst] = fc;
      } else {
        // No trial point helped, so the other two corners move halfway to the best one, whose
        // error stays valid.
        for (int k = 0; k < 3; ++k) {
          if (k == best) continue;
          p[k][0] = (p[k][0] + p[best][0]) / 2;
          p[k][1] = (p[k][1] + p[best][1]) / 2;
          f[k] = fitError(a, p[k][0], p[k][1], nullptr);
        }
      }
    }
  }
  int best = 0;
  for (int k = 1; k < 3; ++k)
    if (f[k] < f[best]) best = k;
  lo = p[best][0];
  hi = p[best][1];
}

}  // namespace

const std::array<RadianceAnchor, kAnchorCount>& radianceAnchors(int table) { return kAnchors[size_t(table)]; }

double bandRadiance(double kelvin, double lowUm, double highUm) {
  // Planck's law per micrometre: c1 / (l^5 (exp(c2 / (l T)) - 1)), Simpson's rule over the band.
  constexpr double c1 = 1.191042972e8;  // 2 h c^2 in W um^4 / (m^2 sr)
  constexpr double c2 = 14387.7688;     // h c / k in um K
  // Simpson's rule needs an even count. The weights run 1, 4, 2, 4 ... 4, 1.
  constexpr int n = 128;
  const double h = (highUm - lowUm) / n;
  double sum = 0;
  for (int k = 0; k <= n; ++k) {
    const double l = lowUm + k * h;
    const double v = c1 / (std::pow(l, 5) * std::expm1(c2 / (l * kelvin)));
    sum += v * (k == 0 || k == n ? 1 : (k & 1) ? 4 : 2);
  }
  return sum * h / 3 * 1e6;
}

RadianceTable::RadianceTable(int table) {
  const auto& a = kAnchors[size_t(table)];
  fitBand(a, bandLow_, bandHigh_);
  double logScale = 0;
  // The search returns only the band, so the error is evaluated once more for its scale.
  fitError(a, bandLow_, bandHigh_, &logScale);
  // What the fitted curve misses at each anchor, in log terms, spread linearly between anchors.
  double miss[kAnchorCount];
  for (int j = 0; j < kAnchorCount; ++j)
    miss[j] = std::log(double(a[j].value)) - logScale - std::log(bandRadiance(kelvinAt(a[j].index), bandLow_, bandHigh_));
  int j = 0;
  for (int i = 0; i < kRadianceEntries; ++i) {
    while (j + 2 < kAnchorCount && i > a[size_t(j + 1)].index) ++j;
    // Row 40 lies 3/7 of the way from anchor 37 to anchor 44 and takes that share of the change in
    // correction.
    const double t = double(i - a[size_t(j)].index) / double(a[size_t(j + 1)].index - a[size_t(j)].index);
    const double corr = miss[j] + t * (miss[j + 1] - miss[j]);
    const double v = std::exp(logScale + corr) * bandRadiance(kelvinAt(i), bandLow_, bandHigh_);
    r_[size_t(i)] = int32_t(std::lround(v));
  }
  // Written last, so floating-point rounding cannot move an anchor row.
  for (const auto& row : a) r_[size_t(row.index)] = row.value;
  for (int i = 0; i + 1 < kRadianceEntries; ++i) {
    const int32_t d = r_[size_t(i + 1)] - r_[size_t(i)];
    // Half the step is added to round to nearest: a step of 100 gives 167772. A flat or falling
    // cell gets 0, which avoids the division and makes the inverse stay at the cell's start.
    s_[size_t(i)] = d > 0 ? int32_t(((d >> 1) + (int64_t(1) << 24)) / d) : 0;
  }
}

int RadianceTable::cellOf(int32_t t) {
  const int64_t c = (int64_t(t) - kRadianceBaseMilli) / kRadianceStepMilli;
  // Capped at 645 so that entry c + 1 exists. 0 m°C gives 150000 / 4096, cell 36.
  return c < 0 ? 0 : c > kRadianceEntries - 2 ? kRadianceEntries - 2 : int(c);
}

int64_t RadianceTable::interpolate(int32_t t) const {
  const int64_t a = int64_t(t) - kRadianceBaseMilli;
  const int c = cellOf(t);
  return r_[size_t(c)] + (a - int64_t(kRadianceStepMilli) * c) * (r_[size_t(c + 1)] - r_[size_t(c)]) / kRadianceStepMilli;
}

int32_t RadianceTable::temperatureToRadiance(int32_t t) const {
  // Below the table the first entry holds; above it the last cell extrapolates.
  const int64_t r = t < kRadianceBaseMilli ? r_[0] : interpolate(t);
  return r < 0 ? 0 : r > INT32_MAX ? INT32_MAX : int32_t(r);
}

int32_t RadianceTable::radianceToTemperature(int32_t v) const {
  int lo = 0, hi = kRadianceEntries - 1;
  // For values within the table r_[lo] <= v < r_[hi] holds throughout. Values outside end in the
  // first or last cell and are extrapolated from there.
  while (lo + 1 < hi) {
    const int mid = (lo + hi) >> 1;
    if (v < r_[size_t(mid)]) hi = mid;
    else lo = mid;
  }
  // The slope carries 24 fraction bits and a cell spans 4096 = 2^12 m°C, so shifting by 12 leaves
  // m°C.
  const int64_t t = int64_t(lo) * kRadianceStepMilli + (((int64_t(v) - r_[size_t(lo)]) * s_[size_t(lo)]) >> 12) +
                    kRadianceBaseMilli;
  return t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : int32_t(t);
}

int32_t RadianceTable::radianceDifference(int32_t t, int32_t dt) const {
  const int32_t t2 = int32_t(int64_t(t) + dt);
  const int c1 = cellOf(t), c2 = cellOf(t2);
  // Within one cell a single division is enough, so truncation happens once rather than in two
  // interpolations.
  if (c1 == c2) return int32_t(int64_t(dt) * (r_[size_t(c1 + 1)] - r_[size_t(c1)]) / kRadianceStepMilli);
  return int32_t(interpolate(t2) - interpolate(t));
}

int32_t RadianceTable::temperatureStep(int32_t t, int32_t dr) const {
  const int d = cellOf(t);
  const int64_t e = r_[size_t(d)], p = r_[size_t(d + 1)];
  // The search is needed only when dr exceeds half the cell's rise and the target leaves the cell.
  // With a rise of 100, starting at a quarter, dr 60 reaches 85 and keeps the local slope;
  // starting at half it reaches 110 and goes through the whole table.
  if (p - e < 2 * std::llabs(int64_t(dr))) {
    const int64_t f = e + (int64_t(t) - kRadianceBaseMilli - int64_t(kRadianceStepMilli) * d) * (p - e) /
                              kRadianceStepMilli + dr;
    if (f < e || f > p) {
      const int32_t fc = f > INT32_MAX ? INT32_MAX : f < INT32_MIN ? INT32_MIN : int32_t(f);
      const int64_t step = int64_t(radianceToTemperature(fc)) - t;
      return step > INT32_MAX ? INT32_MAX : step < INT32_MIN ? INT32_MIN : int32_t(step);
    }
  }
  return int32_t((int64_t(dr) * s_[size_t(d)]) >> 12);
}

const RadianceTable& radianceTable(int selector) {
  static std::unique_ptr<RadianceTable> tables[8];
  static std::once_flag once[8];
  // Selectors outside 1..8 get the table of selector 7.
  const int k = selector >= 1 && selector <= 8 ? selector - 1 : 6;
  // One flag per table: simultaneous first callers wait for one build, while other tables are not
  // held up.
  std::call_once(once[k], [k] { tables[k].reset(new RadianceTable(k)); });
  return *tables[k];
}

}  // namespace brx
