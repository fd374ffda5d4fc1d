// Region measurements on synthetic frames with hand-computable answers.
#include <gtest/gtest.h>

#include <array>

#include "measure/region_measure.h"
#include "proc_test_support.h"

using namespace brx;
using brx::testing::Frame;
using brx::testing::LinearConversion;
using brx::testing::RecordingConversion;
using brx::testing::tempOf;

namespace {

// 16 x 12 frame, pixel (x, y) = 10000 + 10 x + 100 y: every position has its own raw value.
Frame ramp() {
  // A position is row * 16 + column, so (x, y) = (5, 5) is 85. Values run from 10000 at position 0
  // to 11250 at position 191, and the mean over a box is the value at its middle.
  Frame f(16, 12);
  for (uint32_t y = 0; y < 12; ++y)
    for (uint32_t x = 0; x < 16; ++x) f.at(x, y) = static_cast<uint16_t>(10000 + 10 * x + 100 * y);
  return f;
}

// GoogleTest builds a new fixture for each test, so changes to the frame or to info don't carry
// over from one test to the next.
class MeasureTest : public ::testing::Test {
 protected:
  Frame f = ramp();
  LinearConversion conv;
  // Preset marker values: a rejected call must leave them as they are, and a call that skips a
  // field shows it by the marker that remains.
  TemperatureInfo info{1, 2, 3, 4, 5};
  // Looks at minTemp and maxPos only. It needs info to hold the markers, so a test that has
  // measured successfully must set them again before the rejected calls.
  void expectUntouched() {
    EXPECT_EQ(info.minTemp, 1);
    EXPECT_EQ(info.maxPos, 5);
  }
};

// Both corners belong to the box, hence the <= in the loops. Each membership result adds 0 or 1.
int ellipseCount(uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
  int n = 0;
  for (uint32_t y = t; y <= b; ++y)
    for (uint32_t x = l; x <= r; ++x) n += ellipseContains(l, t, r, b, x, y);
  return n;
}

TEST_F(MeasureTest, ProbeSizesAndCorners) {
  // Interior 3 x 3 around (5, 5): the mean of a linear ramp is the centre value.
  EXPECT_EQ(probeTemperature(f.view(), conv, 5 * 16 + 5, 3), tempOf(10550));
  EXPECT_EQ(probeTemperature(f.view(), conv, 5 * 16 + 5, 1), tempOf(10550));
  // Corner (0, 0), 3 x 3: only the 4 pixels inside count: (10000 + 10010 + 10100 + 10110) / 4 = 10055.
  EXPECT_EQ(probeTemperature(f.view(), conv, 0, 3), tempOf(10055));
  // Size 2 and 7 both average 7 x 7; at (3, 3) that is exactly the 49 pixels (0..6, 0..6): mean 10330.
  EXPECT_EQ(probeTemperature(f.view(), conv, 3 * 16 + 3, 2), tempOf(10330));
  EXPECT_EQ(probeTemperature(f.view(), conv, 3 * 16 + 3, 7), tempOf(10330));
  // 5 x 5 at the last pixel: rows 9..11, columns 13..15: mean 10000 + 140 + 1000 = 11140.
  EXPECT_EQ(probeTemperature(f.view(), conv, 16 * 12 - 1, 5), tempOf(11140));
  // 192 is the first position past the last pixel; the probe answers with its own marker value
  // instead of a temperature.
  EXPECT_EQ(probeTemperature(f.view(), conv, 16 * 12, 3), kProbeOutside);
}

// A 3 x 3 probe makes one conversion, not nine: the raw values are averaged first. Position 40 is
// row 2, column 8.
TEST_F(MeasureTest, ProbeConvertsWithCorrectionsAtItsPosition) {
  RecordingConversion rec;
  probeTemperature(f.view(), rec, 40, 3);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].pos, 40u);
  EXPECT_TRUE(rec.calls[0].corr);
}

TEST_F(MeasureTest, RectangleScansItsPixels) {
  // Edges are inclusive: columns 2..5 and rows 3..4 make 8 pixels. The mean is 10000 + 35 + 350 =
  // 10385.
  ASSERT_EQ(measureRectangle(f.view(), f.stats(), conv, 2, 3, 5, 4, info), 0u);
  EXPECT_EQ(info.minTemp, tempOf(10320));
  EXPECT_EQ(info.maxTemp, tempOf(10450));
  EXPECT_EQ(info.minPos, 3 * 16 + 2);
  EXPECT_EQ(info.maxPos, 4 * 16 + 5);
  EXPECT_EQ(info.avgTemp, tempOf(10385));
}

// With inclusive edges, equal corners are a valid box of one pixel. The ellipse below rejects a
// box without width or height.
TEST_F(MeasureTest, OnePixelRectangle) {
  ASSERT_EQ(measureRectangle(f.view(), f.stats(), conv, 7, 8, 7, 8, info), 0u);
  EXPECT_EQ(info.minTemp, tempOf(10870));
  EXPECT_EQ(info.maxTemp, info.minTemp);
  EXPECT_EQ(info.avgTemp, info.minTemp);
  EXPECT_EQ(info.minPos, 8 * 16 + 7);
  EXPECT_EQ(info.maxPos, 8 * 16 + 7);
}

TEST_F(MeasureTest, RectanglesAtTheBordersAndOutside) {
  ASSERT_EQ(measureRectangle(f.view(), f.stats(), conv, 15, 0, 15, 11, info), 0u);  // last column
  EXPECT_EQ(info.minTemp, tempOf(10150));
  EXPECT_EQ(info.maxTemp, tempOf(11250));
  struct Bad {
    uint32_t l, t, r, b;
  };
  // One past the right edge, one past the bottom, left beyond right, top beyond bottom. In the
  // last box, r - l + 1 would wrap round to 3 in 32 bits and look like a small valid width.
  for (Bad bad : {Bad{0, 0, 16, 11}, Bad{0, 0, 15, 12}, Bad{5, 0, 4, 1}, Bad{0, 5, 1, 4},
                  Bad{0xFFFFFFFFu, 0, 1, 1}}) {
    info = TemperatureInfo{1, 2, 3, 4, 5};
    EXPECT_EQ(measureRectangle(f.view(), f.stats(), conv, bad.l, bad.t, bad.r, bad.b, info), BRX_ERR_ARGUMENT);
    expectUntouched();
  }
}

TEST_F(MeasureTest, WholeFrameRectangleUsesTheStatistics) {
  RawStats s = f.stats();
  s.meanRaw = 12345;  // deliberately different from a scan, to show no scan happens
  RecordingConversion rec;
  ASSERT_EQ(measureRectangle(f.view(), s, rec, 0, 0, 15, 11, info), 0u);
  EXPECT_EQ(info.avgTemp, tempOf(11250));  // 12345 would be above the maximum: lowered to it
  EXPECT_EQ(info.minPos, 0);
  EXPECT_EQ(info.maxPos, 16 * 12 - 1);
  ASSERT_EQ(rec.calls.size(), 3u);
  // The mean is the third conversion and still gets the raw 12345, so the limit to the maximum is
  // applied to the converted temperature.
  EXPECT_EQ(rec.calls[2].raw, 12345);
  // The two halves are taken separately: 176 / 2 + 7 = 95.
  EXPECT_EQ(rec.calls[2].pos, (16u * 11) / 2 + 15 / 2);  // centre position of the box
}

// With all pixels equal, both extremes stay at the first one scanned: (1, 1) in a frame 8 wide is
// position 9.
TEST_F(MeasureTest, FirstExtremeKeepsItsPosition) {
  Frame flat(8, 8, 5000);
  ASSERT_EQ(measureRectangle(flat.view(), flat.stats(), conv, 1, 1, 6, 6, info), 0u);
  EXPECT_EQ(info.minPos, 9);
  EXPECT_EQ(info.maxPos, 9);
}

TEST(Ellipse, PixelCountsOfSmallBoxes) {
  // In a 2 x 2 box only the left column belongs to the ellipse, as the next two checks show.
  EXPECT_EQ(ellipseCount(0, 0, 1, 1), 2);
  EXPECT_TRUE(ellipseContains(0, 0, 1, 1, 0, 0));
  EXPECT_TRUE(ellipseContains(0, 0, 1, 1, 0, 1));
  EXPECT_EQ(ellipseCount(0, 0, 2, 2), 5);
  EXPECT_EQ(ellipseCount(0, 0, 4, 4), 21);
  // Tall and wide boxes are mirror images of each other.
  EXPECT_EQ(ellipseCount(0, 0, 4, 10), ellipseCount(0, 0, 10, 4));
  EXPECT_FALSE(ellipseContains(0, 0, 4, 4, 5, 2));
}

TEST_F(MeasureTest, EllipseStatisticsAndDegenerateShapes) {
  ASSERT_EQ(measureEllipse(f.view(), conv, 0, 0, 2, 2, info), 0u);
  // The five pixels: (1,0), (0,1), (1,1), (2,1), (1,2).
  EXPECT_EQ(info.minTemp, tempOf(10010));
  EXPECT_EQ(info.minPos, 1);
  EXPECT_EQ(info.maxTemp, tempOf(10210));
  EXPECT_EQ(info.maxPos, 2 * 16 + 1);
  // (10010 + 10100 + 10110 + 10120 + 10210) / 5 = 10110.
  EXPECT_EQ(info.avgTemp, tempOf(10110));
  info = TemperatureInfo{1, 2, 3, 4, 5};
  EXPECT_EQ(measureEllipse(f.view(), conv, 3, 3, 3, 6, info), BRX_ERR_ARGUMENT);   // no width
  EXPECT_EQ(measureEllipse(f.view(), conv, 3, 3, 6, 3, info), BRX_ERR_ARGUMENT);   // no height
  EXPECT_EQ(measureEllipse(f.view(), conv, 10, 3, 16, 6, info), BRX_ERR_ARGUMENT); // outside
  expectUntouched();
}

TEST_F(MeasureTest, LineStatisticsSampleEveryColumnLeftToRight) {
  RecordingConversion rec;
  // The end points are given right to left, yet sampling goes by rising column. Both ends count:
  // 10 - 2 + 1 = 9 samples, each converted at its own position.
  ASSERT_EQ(measureLine(f.view(), rec, 10, 5, 2, 5, info), 0u);
  ASSERT_EQ(rec.calls.size(), 9u);
  for (uint32_t k = 0; k < 9; ++k) {
    EXPECT_EQ(rec.calls[k].pos, 5 * 16 + 2 + k);
    EXPECT_TRUE(rec.calls[k].corr);
  }
  EXPECT_EQ(info.minTemp, tempOf(10520));
  EXPECT_EQ(info.maxTemp, tempOf(10600));
  EXPECT_EQ(info.minPos, 5 * 16 + 2);
  EXPECT_EQ(info.maxPos, 5 * 16 + 10);
  EXPECT_EQ(info.avgTemp, tempOf(10560));
}

TEST_F(MeasureTest, SteepLineRunsFromTheUpperPoint) {
  RecordingConversion rec;
  // Eight rows against one column, so the line is stepped by row, giving 9 samples from row 2 down
  // to row 10.
  ASSERT_EQ(measureLine(f.view(), rec, 6, 10, 5, 2, info), 0u);
  ASSERT_EQ(rec.calls.size(), 9u);
  EXPECT_EQ(rec.calls.front().pos, 2u * 16 + 5);
  EXPECT_EQ(rec.calls.back().pos, 10u * 16 + 6);
  info = TemperatureInfo{1, 2, 3, 4, 5};
  EXPECT_EQ(measureLine(f.view(), conv, 4, 4, 4, 4, info), BRX_ERR_ARGUMENT);
  EXPECT_EQ(measureLine(f.view(), conv, 0, 0, 16, 0, info), BRX_ERR_ARGUMENT);
  expectUntouched();
}

TEST_F(MeasureTest, ProfileIsCutToTheBuffer) {
  int32_t buf[10];
  uint32_t n = 0;
  // The line has 10 points but the buffer takes 3. The statistics cover only the points written,
  // so the maximum is 10320 and not 10390.
  ASSERT_EQ(lineProfile(f.view(), conv, 0, 3, 9, 3, buf, 12 / 4, info, &n), 0u);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(buf[0], tempOf(10300));
  EXPECT_EQ(buf[2], tempOf(10320));
  EXPECT_EQ(info.minTemp, tempOf(10300));
  EXPECT_EQ(info.maxTemp, tempOf(10320));
  EXPECT_EQ(info.avgTemp, tempOf(10310));
  EXPECT_EQ(info.minPos, 4);  // positions stay
  EXPECT_EQ(info.maxPos, 5);
}

// Unlike measureLine, which starts this kind of line at its upper point, the profile starts at the
// lower one.
TEST_F(MeasureTest, SteepProfileRunsUpward) {
  int32_t buf[16];
  uint32_t n = 0;
  RecordingConversion rec;
  ASSERT_EQ(lineProfile(f.view(), rec, 5, 10, 6, 2, buf, 16, info, &n), 0u);
  ASSERT_EQ(n, 9u);
  EXPECT_EQ(buf[0], tempOf(11050));   // row 10, column 5
  EXPECT_EQ(buf[8], tempOf(10260));   // row 2, column 6
  EXPECT_EQ(buf[4], tempOf(10650));   // row 6, column 5 + 4 / 8
  for (const auto& c : rec.calls) {
    EXPECT_FALSE(c.corr);
    // All samples share one position, the middle of the line: 11 / 2 + 192 / 2 = 5 + 96 = 101,
    // which is row 6, column 5.
    EXPECT_EQ(c.pos, (5u + 6) / 2 + ((10u + 2) * 16) / 2);
  }
  EXPECT_EQ(lineProfile(f.view(), conv, 1, 1, 1, 1, buf, 16, info, &n), BRX_ERR_ARGUMENT);
  EXPECT_EQ(lineProfile(f.view(), conv, 1, 1, 3, 1, buf, 0, info, &n), BRX_ERR_ARGUMENT);
  EXPECT_EQ(lineProfile(f.view(), conv, 1, 1, 3, 1, nullptr, 4, info, &n), BRX_ERR_ARGUMENT);
}

TEST_F(MeasureTest, RegionList) {
  // Unsorted, with position 17 listed twice. The duplicate counts twice in the mean; counted once,
  // it would be 31430 / 3 = 10476.
  const uint32_t pos[] = {5 * 16 + 3, 1 * 16 + 1, 7 * 16 + 9, 1 * 16 + 1};
  RecordingConversion rec;
  ASSERT_EQ(measureRegion(f.view(), rec, pos, 4, info), 0u);
  EXPECT_EQ(info.minTemp, tempOf(10110));
  EXPECT_EQ(info.minPos, 17);
  EXPECT_EQ(info.maxTemp, tempOf(10790));
  EXPECT_EQ(info.maxPos, 7 * 16 + 9);
  // Sum 10530 + 10110 + 10790 + 10110 = 41540, mean 10385; centre column 14 / 4 = 3, row 14 / 4 = 3.
  EXPECT_EQ(info.avgTemp, tempOf(10385));
  EXPECT_EQ(rec.calls.back().pos, 3u + 16 * 3);
  info = TemperatureInfo{1, 2, 3, 4, 5};
  // One position past the end rejects the whole list, although the first is valid, and nothing is
  // written to info.
  const uint32_t outside[] = {3, 16 * 12};
  EXPECT_EQ(measureRegion(f.view(), conv, outside, 2, info), BRX_ERR_ARGUMENT);
  EXPECT_EQ(measureRegion(f.view(), conv, pos, 0, info), BRX_ERR_ARGUMENT);
  EXPECT_EQ(measureRegion(f.view(), conv, nullptr, 1, info), BRX_ERR_ARGUMENT);
  expectUntouched();
}

TEST(Ellipse, MeasurementCoversExactlyTheMemberPixels) {
  // Every pixel its own power-of-two-free value: the sum over members tells which pixels were taken.
  Frame f(64, 48);
  // 7919 shares no factor with 20000, so the 3072 pixels all get different values, between 1000
  // and 20999, which fit 16 bits.
  for (uint32_t i = 0; i < f.px.size(); ++i) f.px[i] = static_cast<uint16_t>(1000 + (i * 7919) % 20000);
  LinearConversion conv;
  // The smallest box, wide and tall ones, the whole frame, and boxes only two pixels wide or high.
  for (auto [l, t, r, b] : {std::array<uint32_t, 4>{0, 0, 1, 1}, {3, 2, 40, 9}, {5, 1, 9, 40}, {0, 0, 63, 47},
                            {10, 10, 11, 30}, {7, 7, 30, 8}, {2, 3, 41, 44}}) {
    uint64_t sum = 0, n = 0;
    for (uint32_t y = t; y <= b; ++y)
      for (uint32_t x = l; x <= r; ++x)
        if (ellipseContains(l, t, r, b, x, y)) sum += f.at(x, y), ++n;
    TemperatureInfo info{};
    ASSERT_EQ(measureEllipse(f.view(), conv, l, t, r, b, info), 0u);
    // The expected mean is cut to a whole raw value before it is converted.
    EXPECT_EQ(info.avgTemp, brx::testing::tempOf(static_cast<uint16_t>(sum / n))) << l << "," << t << "," << r << "," << b;
  }
}

}  // namespace
