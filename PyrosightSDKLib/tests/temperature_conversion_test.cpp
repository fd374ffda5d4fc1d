// Radiance tables, raw codings, calibration records, the fix and the atmospheric model.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/last_error.h"
#include "proc/fix.h"
#include "proc/functions.h"
#include "proc/radiance_tables.h"
#include "proc/temperature_converter.h"

using namespace brx;

namespace {

// A calibration record with one linear segment: m = (mul * e >> shift) + add, drift correction neutral.
std::vector<uint8_t> record(const char* name, int32_t mul, uint8_t shift, int32_t add, int32_t radiance = 0,
                            int32_t selector = 7, int32_t radShift = 0, float window = 1.0f) {
  std::vector<uint8_t> r(540, 0);
  std::strncpy(reinterpret_cast<char*>(r.data()), name, 31);
  r[48] = shift;
  const int32_t cal = 30000, one = 1;
  std::memcpy(&r[52], &cal, 4);
  std::memcpy(&r[56], &cal, 4);
  std::memcpy(&r[60], &one, 4);
  std::memcpy(&r[196], &radiance, 4);
  std::memcpy(&r[200], &selector, 4);
  std::memcpy(&r[204], &radShift, 4);
  std::memcpy(&r[212], &mul, 4);
  std::memcpy(&r[216], &add, 4);
  std::memcpy(&r[516], &window, 4);
  return r;
}

void neutralTemps(CFunctions& f) {
  f.setInternalTemps(30000, 30000);
  f.latchInternalTemps();
}

}  // namespace

TEST(RadianceTables, RiseStrictlyAndHoldTheirRows) {
  for (int sel = 1; sel <= 8; ++sel) {
    SCOPED_TRACE(sel);
    const RadianceTable& t = radianceTable(sel);
    for (int i = 1; i < kRadianceEntries; ++i) ASSERT_GT(t.value(i), t.value(i - 1)) << "entry " << i;
    for (const RadianceAnchor& a : radianceAnchors(sel - 1)) EXPECT_EQ(t.value(a.index), a.value);
    // The fitted band is a long-wave window.
    EXPECT_GT(t.bandLow(), 5.0);
    EXPECT_LT(t.bandHigh(), 20.0);
    EXPECT_LT(t.bandLow(), t.bandHigh());
  }
  // Selector 0 means 7.
  EXPECT_EQ(&radianceTable(0), &radianceTable(7));
}

TEST(RadianceTables, LookUpsAndEdges) {
  const RadianceTable& t = radianceTable(7);
  EXPECT_EQ(t.temperatureToRadiance(-200000), t.value(0));
  EXPECT_EQ(t.temperatureToRadiance(30224), 24393);
  EXPECT_GT(t.temperatureToRadiance(2600000), t.value(646));  // extrapolated from the last cell
  // Round trips within the table's integer resolution (coarse only in the deep cold).
  for (int32_t temp : {-100000, 0, 20000, 37000, 99856, 500000}) {
    SCOPED_TRACE(temp);
    EXPECT_NEAR(t.radianceToTemperature(t.temperatureToRadiance(temp)), temp, temp < 0 ? 50 : 5);
  }
  EXPECT_EQ(t.radianceToTemperature(24393), 30224);
  EXPECT_NEAR(t.temperatureStep(20000, t.radianceDifference(20000, 500)), 500, 3);  // inside one cell
}

TEST(RawCoding, LinearDefaultsAndRejections) {
  CFunctions f;
  EXPECT_EQ(f.RawToTemperature(8750, 0, false), 20000);
  EXPECT_EQ(f.RawToTemperature(0, 0, false), -50000);
  EXPECT_EQ(f.SetRawCoding(0, 6, -50000), 0);  // scale not a power of two
  EXPECT_EQ(f.RawToTemperature(8750, 0, false), 20000);
  EXPECT_EQ(f.SetRawCoding(0, 16, -40000), 1);
  EXPECT_EQ(f.RawToTemperature(1000, 0, false), -24000);
  EXPECT_EQ(f.TemperatureToRaw(-24000), 1000);
  EXPECT_EQ(f.RawSpan(1600), 100);
}

TEST(RadianceTableSelection, IsPerChannel) {
  // Two channels in the radiance coding with different selectors both read their own table.
  CFunctions a, b;
  ASSERT_EQ(a.SetRawCoding(7, 8, 0), 1);
  ASSERT_EQ(b.SetRawCoding(7, 8, 0), 1);
  ASSERT_EQ(a.SelectRadianceTable(3), 1);
  ASSERT_EQ(b.SelectRadianceTable(7), 1);
  EXPECT_EQ(a.RawToTemperature(17875, 0, false), 30224);  // row 44 of table 3
  EXPECT_EQ(b.RawToTemperature(24393, 0, false), 30224);  // row 44 of table 7
  EXPECT_EQ(a.SelectRadianceTable(9), 0);
  EXPECT_EQ(a.RawToTemperature(17875, 0, false), 30224);
}

TEST(Calibration, SegmentsAndShutterlessCoding) {
  CFunctions f;
  neutralTemps(f);
  const auto r = record("Cal A", 16, 1, -60000);
  ASSERT_EQ(f.SetCalibration(r.data()), 1);
  EXPECT_EQ(f.RawToTemperature(10000, 0, false), 20000);  // 16 * 10000 >> 1 - 60000
  // The shutterless record follows every frame's own linear coding, whatever radiance shift is announced.
  CFunctions s;
  neutralTemps(s);
  const auto sl = record("Shutterless Default", 1, 0, 0, 1, 7, 4);
  ASSERT_EQ(s.SetCalibration(sl.data()), 1);
  ASSERT_EQ(s.SetRawCoding(5, 8, -50000), 1);
  EXPECT_FALSE(s.converter().radianceCoded());
  EXPECT_EQ(s.RawToTemperature(8750, 0, false), 20000);
}

TEST(Calibration, BadRecordsAreRefusedOrIgnored) {
  CFunctions f;
  neutralTemps(f);
  const auto good = record("Cal A", 16, 1, -60000);
  ASSERT_EQ(f.SetCalibration(good.data()), 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> rec;
  };
  std::vector<Case> cases = {{"shift 40", record("X", 16, 40, 0)},
                             {"radiance shift 9", record("X", 16, 1, 0, 1, 7, 9)},
                             {"selector 12", record("X", 16, 1, 0, 0, 12)}};
  auto noSegments = record("X", 16, 1, 0);
  std::memset(&noSegments[60], 0, 4);
  cases.push_back({"no segments", noSegments});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.SetCalibration(c.rec.data());
    EXPECT_EQ(f.RawToTemperature(10000, 0, false), 20000);  // the good record still converts
  }
}

TEST(Calibration, AverageCorrectionTakesAnyReference) {
  // The correction follows (average - reference) * coefficient alone, however far the reference lies: the
  // same product from a reference at the 32-bit edge and from one near the average gives the same temperature.
  struct Case {
    int32_t farRef;
    float farCoeff;
    int32_t nearRef;
    float nearCoeff;
  };
  // The average is clamped to 5 °C at the least; 5000 - INT32_MIN = 2147488648.
  const Case cases[] = {{INT32_MIN, 1e-6f, 5000 - 2147488, 1e-3f}};
  const auto r = record("Cal A", 16, 1, -60000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.farRef);
    TemperatureConverter far, near;
    for (TemperatureConverter* t : {&far, &near}) {
      ASSERT_EQ(t->setCalibration(r.data()), TemperatureConverter::Install::Installed);
      t->setInternalTemps(30000, 30000);
      t->latchInternalTemps();
      t->setAverageTemp(0);
    }
    far.setAverageCorrection(c.farRef, c.farCoeff);
    near.setAverageCorrection(c.nearRef, c.nearCoeff);
    const int32_t uncorrected = far.rawToTemperature(10000, 0, false);
    EXPECT_EQ(far.rawToTemperature(10000, 0, true), near.rawToTemperature(10000, 0, true));
    EXPECT_NE(far.rawToTemperature(10000, 0, true), uncorrected);
  }
}

TEST(Calibration, OlderLayoutIsConverted) {
  CFunctions f;
  neutralTemps(f);
  auto r = record("Lens FILT0.9", 0, 0, 0, 0, 7, 0, 0.0f);
  const int32_t mul = 16, add = -60000;
  std::memcpy(&r[220], &mul, 4);  // older records keep their segment pairs 8 bytes later
  std::memcpy(&r[224], &add, 4);
  ASSERT_EQ(f.SetCalibration(r.data()), 1);
  EXPECT_FLOAT_EQ(f.converter().calibration().windowTransmission, 0.9f);
  EXPECT_EQ(f.converter().calibration().segMul[0], 16);
}

TEST(Fix, AtmosphereAndLimits) {
  FixPara p = defaultFixPara();
  EXPECT_NEAR(ComputeAtmosphericTransmittance(p), 0.998619f, 2e-6);
  p.distance = 20;
  EXPECT_NEAR(ComputeAtmosphericTransmittance(p), 0.99724f, 1e-5);
  p.distance = 0;
  setLastError(0);
  EXPECT_EQ(ComputeAtmosphericTransmittance(p), 1.0f);
  EXPECT_EQ(lastError(), BRX_ERR_ARGUMENT);

  CFunctions f;
  FixPara unity = defaultFixPara();
  unity.atmosphericTransmittance = 1;
  unity.distance = 0;  // keeps the transmittance at 1
  f.SetFixPara(unity, 1);
  EXPECT_NEAR(f.FixTemperature(36500, 1.0f), 36500, 10);
  EXPECT_LT(f.FixTemperature(36500, 0.5f), 36500 + 100000);
  EXPECT_GT(f.FixTemperature(36500, 0.5f), 36500);  // a poor emitter is warmer than it looks
  EXPECT_EQ(f.FixTemperature(-270000, 0.1f), kAbsoluteZeroMilli);
  setLastError(0);
  EXPECT_EQ(f.FixTemperature(36500, 1.5f), 36500);
  EXPECT_EQ(lastError(), BRX_ERR_ARGUMENT);
  f.SetFixPara(unity, 0);
  EXPECT_EQ(f.FixTemperature(36500, 0.5f), 36500);
}
