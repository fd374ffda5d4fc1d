// Contrast mapping, rendering, colour bar, isotherm band and the grey/temperature conversions.
#include <gtest/gtest.h>

#include <cstring>

#include <numeric>

#include "image/contrast_map.h"
#include "proc_test_support.h"

using namespace brx;
using brx::testing::Frame;
using brx::testing::LinearConversion;

namespace {

// The linear coding stores (m°C + 50000) >> 3, so one raw count is 8 m°C and the 20 °C between
// these two constants span 2500 counts.
constexpr uint16_t kRaw20C = 8750;   // (20000 + 50000) >> 3
constexpr uint16_t kRaw40C = 11250;

// Rises in row order from lo at the first pixel to exactly hi at the last, because the divisor is
// the last index w * h - 1. It needs at least two pixels, or that divisor is zero, and hi >= lo,
// since a negative difference would wrap when cast to 64 bits.
Frame gradient(uint32_t w, uint32_t h, uint16_t lo, uint16_t hi) {
  Frame f(w, h);
  for (uint32_t i = 0; i < w * h; ++i) f.px[i] = static_cast<uint16_t>(lo + (static_cast<uint64_t>(hi - lo) * i) / (w * h - 1));
  return f;
}

// Temperatures are in m°C and greys are palette indexes 0..255. Fields not set here, such as the
// region weight, keep their defaults.
ContrastSettings fixedSettings(int32_t lowT, int32_t highT, int32_t lowG, int32_t highG) {
  ContrastSettings s;
  s.fixedMapping = 1;
  s.lowTemp = lowT;
  s.highTemp = highT;
  s.lowGrey = lowG;
  s.highGrey = highG;
  return s;
}

// GoogleTest builds a new fixture object for each test, so st starts without a map or damping
// memory. Within one test it is carried from one buildGreyMap call to the next, and the tests on
// kept maps and damping depend on that.
class ContrastTest : public ::testing::Test {
 protected:
  LinearConversion conv;
  GreyMapState st;
};

TEST_F(ContrastTest, IndexFactorCoversTheMapAndClampsOutsideValues) {
  // The span 2023 - 1000 is 1023, the top index of the 1024-entry map, so one raw count is one
  // index step. The factor belongs to this pair of bounds and must be passed back with the same
  // pair.
  const uint32_t k = mapIndexFactor(1000, 2023);
  EXPECT_EQ(mapIndexOf(1000, 1000, 2023, k), 0u);
  EXPECT_EQ(mapIndexOf(2023, 1000, 2023, k), 1023u);
  EXPECT_EQ(mapIndexOf(5, 1000, 2023, k), 0u);
  EXPECT_EQ(mapIndexOf(60000, 1000, 2023, k), 1023u);
  // Equal bounds: no division by zero, everything on index 0.
  EXPECT_EQ(mapIndexFactor(7, 7), 0u);
  EXPECT_EQ(mapIndexOf(7, 7, 7, 0), 0u);
}

TEST_F(ContrastTest, FlatFrameMapsEverythingToMidGrey) {
  Frame f(8, 4, 9000);
  ContrastSettings s;
  EXPECT_EQ(buildGreyMap(f.view(), f.stats(), s, conv, 0, st), MapOutcome::Flat);
  EXPECT_EQ(st.mapLow, 9000);
  EXPECT_EQ(st.mapHigh, 9000);
  // All 32 pixels are counted in bin 512, the middle of 1024. Plain indexing with equal bounds
  // would have put them on index 0 and made the picture black.
  EXPECT_EQ(st.autoHistogram[512], 32u);
  std::vector<uint8_t> img(32, 0), bar(4 * 16, 0);
  uint32_t hist[256];
  renderImage(f.view(), st, img.data(), hist);
  // The bar routine does not see the map state, so the flat flag has to be handed over for bar and
  // picture to show the same grey.
  renderColourBar(bar.data(), 4, 16, st.flat);
  for (uint8_t v : img) EXPECT_EQ(v, 128);
  for (uint8_t v : bar) EXPECT_EQ(v, 128);
  EXPECT_EQ(hist[128], 32u);
  // hist is not initialised here, so an exact total of 32 also requires renderImage to clear it
  // before counting.
  EXPECT_EQ(std::accumulate(hist, hist + 256, 0u), 32u);
}

TEST_F(ContrastTest, FixedMappingInsideTheRangeRisesLinearly) {
  // The frame covers raw 8850 to 11150, inside the fixed 8750 to 11250. The map must therefore
  // take its ends from the fixed temperatures and not from the frame.
  Frame f = gradient(64, 16, kRaw20C + 100, kRaw40C - 100);
  ContrastSettings s = fixedSettings(20000, 40000, 0, 255);
  ASSERT_EQ(buildGreyMap(f.view(), f.stats(), s, conv, 0, st), MapOutcome::Fixed);
  EXPECT_EQ(st.mapLow, kRaw20C);
  EXPECT_EQ(st.mapHigh, kRaw40C);
  EXPECT_EQ(st.greyMap[0], 0);
  EXPECT_EQ(st.greyMap[1023], 255);
  for (int i = 1; i < 1023; ++i) {
    EXPECT_LE(st.greyMap[i - 1], st.greyMap[i]);
    // Index 512 gives 512 * 255 / 1023 = 127.6, and the tolerance of 1.01 accepts 127 or 128, so
    // the test does not depend on how the table rounds.
    EXPECT_NEAR(st.greyMap[i], i * 255.0 / 1023.0, 1.01) << i;
  }
  // The three pieces: 0..lowGrey below the range, lowGrey..highGrey inside, highGrey..255 above.
  Frame wide = gradient(64, 16, kRaw20C - 1250, kRaw40C + 1250);  // 10 °C to 50 °C
  // Now the frame reaches past both fixed bounds, so the map has to cover more than 20 to 40 °C.
  // With map ends at raw 7500 and 12500, 20 °C falls near index 255 and 40 °C near 767, leaving
  // room for the outer pieces.
  s = fixedSettings(20000, 40000, 50, 200);
  ASSERT_EQ(buildGreyMap(wide.view(), wide.stats(), s, conv, 0, st), MapOutcome::Fixed);
  // The factor is computed again because the second buildGreyMap call replaced the bounds in st.
  const uint32_t k = mapIndexFactor(st.mapLow, st.mapHigh);
  EXPECT_EQ(st.greyMap[mapIndexOf(kRaw20C - 1250, st.mapLow, st.mapHigh, k)], 0);
  EXPECT_NEAR(st.greyMap[mapIndexOf(kRaw20C, st.mapLow, st.mapHigh, k)], 50, 1);
  EXPECT_NEAR(st.greyMap[mapIndexOf(kRaw40C, st.mapLow, st.mapHigh, k)], 200, 1);
  EXPECT_NEAR(st.greyMap[1023], 255, 1);
}

TEST_F(ContrastTest, FixedMappingWithBothBoundsOnOneRawValueDoesNotDivideByZero) {
  // 20.000 °C and 20.007 °C fall on the same raw count of the linear coding.
  Frame f = gradient(16, 16, 8000, 9000);
  // 70000 >> 3 and 70007 >> 3 are both 8750. The temperatures still differ, so the settings count
  // as usable, but the piece from grey 10 to 240 has no raw width and becomes a jump.
  ContrastSettings s = fixedSettings(20000, 20007, 10, 240);
  ASSERT_EQ(buildGreyMap(f.view(), f.stats(), s, conv, 0, st), MapOutcome::Fixed);
  for (int i = 1; i < 1024; ++i) EXPECT_LE(st.greyMap[i - 1], st.greyMap[i]);
  EXPECT_EQ(st.greyMap[0], 0);
  EXPECT_GE(st.greyMap[1023], 254);
}

TEST_F(ContrastTest, UnusableFixedBoundsKeepThePreviousMap) {
  Frame f = gradient(16, 16, 8000, 9000);
  // A valid map is built first so that there is something to keep when the next two calls are
  // refused, one for equal temperatures and one for equal greys.
  ASSERT_EQ(buildGreyMap(f.view(), f.stats(), fixedSettings(20000, 40000, 0, 255), conv, 0, st), MapOutcome::Fixed);
  GreyMapState before = st;
  EXPECT_EQ(buildGreyMap(f.view(), f.stats(), fixedSettings(30000, 30000, 0, 255), conv, 0, st),
            MapOutcome::Unchanged);
  EXPECT_EQ(buildGreyMap(f.view(), f.stats(), fixedSettings(20000, 40000, 9, 9), conv, 0, st), MapOutcome::Unchanged);
  EXPECT_EQ(st.mapLow, before.mapLow);
  // greyMap is an array member, so sizeof covers the whole table and the copy in before is
  // independent of st.
  EXPECT_EQ(0, std::memcmp(st.greyMap, before.greyMap, sizeof st.greyMap));
}

TEST_F(ContrastTest, AutoSpanFollowsContrast) {
  ContrastSettings s;
  s.minSpan = 5;  // 625 raw counts
  // The span setting is in whole degrees: 5000 m°C / 8 = 625 counts.
  EXPECT_EQ(autoSpan(s, conv), 625);
  s.contrast = 100;  // a third: about 1.7 °C
  // Two thirds of 625 is 416.67, cut to 416, which leaves 209 counts or 1672 m°C.
  EXPECT_EQ(autoSpan(s, conv), 625 - 416);
  s.contrast = -100;  // three times: 15 °C
  EXPECT_EQ(autoSpan(s, conv), 1875);
  s.minSpan = 0;
  s.contrast = 0;
  // A zero span still yields 128 counts, about 1 °C, so the automatic map cannot collapse to zero
  // width.
  EXPECT_EQ(autoSpan(s, conv), 128);
}

TEST_F(ContrastTest, AutomaticMapIsMonotoneAndSpreadsTheFrame) {
  Frame f = gradient(64, 48, 8000, 10000);
  ContrastSettings s;
  s.minSpan = 5;
  ASSERT_EQ(buildGreyMap(f.view(), f.stats(), s, conv, 1000, st), MapOutcome::Automatic);
  // The frame spans 2000 counts, more than the smallest span of 625, so its own extremes become
  // the map ends.
  EXPECT_EQ(st.mapLow, 8000);
  EXPECT_EQ(st.mapHigh, 10000);
  for (int i = 1; i < 1024; ++i) EXPECT_LE(st.greyMap[i - 1], st.greyMap[i]) << i;
  std::vector<uint8_t> img(f.px.size());
  uint32_t hist[256];
  renderImage(f.view(), st, img.data(), hist);
  EXPECT_LT(img.front(), 20);
  EXPECT_GT(img.back(), 200);
  EXPECT_EQ(std::accumulate(hist, hist + 256, 0u), f.px.size());
  // The smallest span widens the map around the mean of a narrow frame.
  Frame narrow = gradient(64, 48, 9000, 9100);
  ASSERT_EQ(buildGreyMap(narrow.view(), narrow.stats(), s, conv, 5000, st), MapOutcome::Automatic);
  // The narrow frame spans 100 counts, so the 625-count minimum applies. Half of it is 312 in
  // integer arithmetic, laid on both sides of the truncated mean, which makes the map 624 counts
  // wide.
  const int32_t mean = static_cast<int32_t>(narrow.stats().meanRaw);
  EXPECT_EQ(st.mapLow, mean - 312);
  EXPECT_EQ(st.mapHigh, mean + 312);
}

TEST_F(ContrastTest, BrightnessRaisesThePicture) {
  Frame f = gradient(64, 48, 8000, 10000);
  auto meanGrey = [&](int32_t brightness) {
    ContrastSettings s;
    s.minSpan = 5;
    s.brightness = brightness;
    // Each call uses its own state; a shared one would let the damping memory of an earlier
    // brightness leak into the next result.
    GreyMapState fresh;
    buildGreyMap(f.view(), f.stats(), s, conv, 0, fresh);
    std::vector<uint8_t> img(f.px.size());
    // The histogram is optional: with a null pointer the picture alone is rendered.
    renderImage(f.view(), fresh, img.data(), nullptr);
    return std::accumulate(img.begin(), img.end(), 0.0) / img.size();
  };
  EXPECT_LT(meanGrey(-100), meanGrey(0));
  EXPECT_LT(meanGrey(0), meanGrey(100));
  EXPECT_EQ(meanGrey(100), meanGrey(250));  // clamped to 100
}

TEST_F(ContrastTest, EnhancedRegionWeighsIntoTheHistogram) {
  Frame f = gradient(64, 48, 8000, 10000);
  ContrastSettings s;
  s.minSpan = 5;
  GreyMapState plain, weighted;
  buildGreyMap(f.view(), f.stats(), s, conv, 0, plain);
  // The region bounds are inclusive: columns 0..63 and rows 40..47 make 64 * 8 = 512 pixels, the
  // area passed to the weight. The weight becomes 3072 * 4096 / 512 = 24576.
  s.roiLeft = 0, s.roiTop = 40, s.roiRight = 63, s.roiBottom = 47;
  s.roiWeight = enhancedRegionWeight(64 * 48, 64 * 8, 4096);
  buildGreyMap(f.view(), f.stats(), s, conv, 0, weighted);
  EXPECT_NE(0, std::memcmp(plain.greyMap, weighted.greyMap, sizeof plain.greyMap));
  // The gradient rises in row order, so the last eight rows hold the hottest values, from about
  // index 852 upwards. Bin 1000 lies among them and must grow with the weight.
  EXPECT_GT(weighted.autoHistogram[1000], plain.autoHistogram[1000]);
}

TEST_F(ContrastTest, DampingHoldsThePivotBetweenCloseFrames) {
  Frame f = gradient(64, 48, 8000, 10000);
  ContrastSettings s;
  s.minSpan = 5;
  buildGreyMap(f.view(), f.stats(), s, conv, 1000, st);
  const int32_t first = st.memPivotGrey;
  // The same scene 40 ms later maps the same; memory follows the frame.
  buildGreyMap(f.view(), f.stats(), s, conv, 1040, st);
  // An unchanged scene must not make the damped pivot drift, while the stored time still moves on
  // to the latest frame.
  EXPECT_EQ(st.memPivotGrey, first);
  EXPECT_EQ(st.tickMs, 1040u);
  EXPECT_TRUE(st.haveMemory);
}

TEST_F(ContrastTest, ColourBarRows) {
  std::vector<uint8_t> bar(24 * 256);
  renderColourBar(bar.data(), 24, 256, false);
  for (uint32_t r = 0; r < 256; ++r) {
    EXPECT_EQ(bar[r * 24], r);
    EXPECT_EQ(bar[r * 24 + 23], r);
  }
  std::vector<uint8_t> two(4 * 2);
  // With two rows the ends of the grey scale land on the first and last row. A single row has no
  // distance to spread over and takes grey 0.
  renderColourBar(two.data(), 4, 2, false);
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[4], 255);
  std::vector<uint8_t> one(4, 9);
  renderColourBar(one.data(), 4, 1, false);
  EXPECT_EQ(one[0], 0);
}

TEST_F(ContrastTest, GreyOfTemperature) {
  Frame f = gradient(32, 32, kRaw20C, 10500);  // 20 °C to 34 °C
  ASSERT_EQ(buildGreyMap(f.view(), f.stats(), fixedSettings(20000, 40000, 0, 255), conv, 0, st), MapOutcome::Fixed);
  // The hottest pixel is passed separately because the fixed map reaches to 40 °C while this frame
  // ends at raw 10500, 34 °C.
  const uint16_t frameMax = f.stats().maxRaw;
  EXPECT_EQ(greyOfTemperature(45000, st, frameMax, conv), 256);  // above the map
  // 256 lies outside the grey range, so callers can tell "hotter than the picture" from white. 36
  // °C is raw 10750, within the map but above the frame's 10500.
  EXPECT_EQ(greyOfTemperature(36000, st, frameMax, conv), 256);  // inside the map, hotter than the hottest pixel
  EXPECT_EQ(greyOfTemperature(10000, st, frameMax, conv), 0);    // below the map
  EXPECT_EQ(greyOfTemperature(20000, st, frameMax, conv), 0);
  // 30 °C is raw 10000, halfway through the map, so index 511 gives grey 127.
  EXPECT_NEAR(greyOfTemperature(30000, st, frameMax, conv), 127, 1);
}

TEST_F(ContrastTest, IsothermBand) {
  Frame f = gradient(32, 32, kRaw20C, kRaw40C);
  ASSERT_EQ(buildGreyMap(f.view(), f.stats(), fixedSettings(20000, 40000, 0, 255), conv, 0, st), MapOutcome::Fixed);
  // The band uses the same lowTemp and highTemp fields as the fixed mapping, but the map it is
  // looked up in comes from st, so the two ranges are independent.
  ContrastSettings band;
  band.lowTemp = 25000;
  band.highTemp = 30000;
  int first = -1, last = -1;
  ASSERT_TRUE(isothermRange(band, st, conv, &first, &last));
  // 25 °C is a quarter of the way from 20 to 40 °C, 255 / 4 = 63.75, and 30 °C is half way, 127.5.
  EXPECT_NEAR(first, 63, 1);
  EXPECT_NEAR(last, 127, 1);
  Rgbquad base[256], out[256];
  buildPalette(0, base);
  const Rgbquad green{0, 255, 0, 0};
  applyIsotherm(base, first, last, green, out);
  // Both band ends are painted, and the entries directly outside keep the grey ramp of palette 0,
  // where each channel equals its index.
  EXPECT_EQ(out[first - 1].green, first - 1);
  EXPECT_EQ(out[first].red, 0);
  EXPECT_EQ(out[last].green, 255);
  EXPECT_EQ(out[last + 1].red, last + 1);
  // Reversed and out-of-map bands are empty.
  band.lowTemp = 30000, band.highTemp = 25000;
  EXPECT_FALSE(isothermRange(band, st, conv, &first, &last));
  band.lowTemp = 50000, band.highTemp = 60000;
  EXPECT_FALSE(isothermRange(band, st, conv, &first, &last));
  // A band reaching past the map is cut at the palette's ends.
  band.lowTemp = 0, band.highTemp = 90000;
  ASSERT_TRUE(isothermRange(band, st, conv, &first, &last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 255);
}

TEST_F(ContrastTest, GreyToTemperatureTableOfTheFixedMapping) {
  ContrastSettings s = fixedSettings(20000, 40000, 50, 200);
  int32_t t[256];
  // The fixed table follows from the settings and the two map end temperatures; st holds no built
  // map here.
  greyToTemperatureTable(s, st, 10000, 50000, t);
  EXPECT_EQ(t[0], 10000);
  EXPECT_EQ(t[25], 10000 + 10000 * 25 / 50);
  EXPECT_EQ(t[50], 20000);
  // Grey 125 is halfway between 50 and 200, so it reads 30 °C.
  EXPECT_EQ(t[125], 20000 + 75 * 20000 / 150);
  EXPECT_EQ(t[200], 40000);
  EXPECT_EQ(t[255], 50000);
  // Map ends inside the fixed range: the fixed temperatures hold beyond them.
  greyToTemperatureTable(s, st, 25000, 35000, t);
  EXPECT_EQ(t[10], 20000);
  EXPECT_EQ(t[230], 40000);
}

TEST_F(ContrastTest, GreyToTemperatureTableOfTheAutomaticMapping) {
  ContrastSettings s;
  // Eight neighbouring indexes share each grey, and greys 128 to 255 do not occur, so the inverse
  // lookup meets both repeated and absent values.
  for (int i = 0; i < 1024; ++i) st.greyMap[i] = static_cast<uint8_t>(i / 8);  // greys 0..127
  int32_t t[256];
  greyToTemperatureTable(s, st, 0, 102300, t);
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 800);  // first index with grey 1 is 8: 8 * 102300 / 1023
  EXPECT_EQ(t[127], 127 * 800);
  // A grey that the map does not produce takes the temperature of the upper map end.
  EXPECT_EQ(t[128], 102300);
  EXPECT_EQ(t[255], 102300);
}

TEST(EnhancedRegionWeight, LimitsAndSixtyFourBitArithmetic) {
  const uint32_t n = 640 * 512;
  // The weight is pixels * strength / region pixels, here 20480, so a smaller region gets a larger
  // weight per pixel.
  EXPECT_EQ(enhancedRegionWeight(n, 1600, 100), 327680 * 100 / 1600);
  EXPECT_EQ(enhancedRegionWeight(n, 1600, 100000), 327680 * 4096 / 1600);  // strength capped at 4096
  EXPECT_EQ(enhancedRegionWeight(n, n * 4 / 5 + 1, 100), 0);               // more than 4/5 of the frame
  // Exactly four fifths, 262144 pixels, is still accepted: 327680 / 262144 = 1.25 is cut to 1.
  EXPECT_EQ(enhancedRegionWeight(n, n * 4 / 5, 1), 1);
  // 1280 x 1024 with a one-pixel region: n * 4096 leaves 32 bits, the cap (2^31 - 1 - n) / m holds.
  const uint32_t big = 1280 * 1024;
  // With this cap the frame's n pixels plus the weighted region m * weight add up to at most 2^31
  // - 1, so a signed 32-bit histogram total cannot overflow.
  EXPECT_EQ(enhancedRegionWeight(big, 1, 4096), static_cast<int32_t>(2147483647u - big));
  EXPECT_EQ(enhancedRegionWeight(n, 1600, 0), 0);
}

}  // namespace
