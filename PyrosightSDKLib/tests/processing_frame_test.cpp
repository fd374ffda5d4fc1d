// Per-frame processing: statistics, the smoother, the temperature mask and the electronic zoom.
#include <gtest/gtest.h>

#include <vector>

#include "PyrosightSDK.h"
#include "channel/channel_table.h"
#include "platform/last_error.h"
#include "proc/functions.h"
#include "stream_scene.h"

using namespace brx;

namespace {

// Fixture for the CFunctions tests. setUp, with a small s, is not GoogleTest's SetUp hook, so a
// test calls it itself; SetUpChecks leaves it out to try refused settings first.
struct Processing : ::testing::Test {
  static constexpr int W = 160, H = 120;
  CFunctions f;
  // Output size equals sensor size, so without zoom index i means the same pixel in the input
  // frame and in filteredRaw. A failed ASSERT_EQ leaves only this helper, not the calling test.
  void setUp(int smootherMode = 1) {
    ProcessingSetup s;
    s.fpaWidth = W;
    s.fpaHeight = H;
    s.outputWidth = W;
    s.outputHeight = H;
    s.barWidth = 16;
    s.barHeight = H;
    s.smootherMode = smootherMode;
    ASSERT_EQ(f.SetUp(s), 1);
  }
  std::vector<uint16_t> flat(uint16_t v) { return std::vector<uint16_t>(size_t(W) * H, v); }
};

TEST_F(Processing, SetUpChecks) {
  ProcessingSetup s;
  s.fpaWidth = 640;
  s.fpaHeight = 512;
  s.outputWidth = 642;
  s.outputHeight = 512;
  s.barWidth = 16;
  s.barHeight = 512;
  setLastError(0);
  EXPECT_EQ(f.SetUp(s), 0);
  EXPECT_EQ(lastError(), BRX_ERR_ARGUMENT);
  s.outputWidth = 640;
  s.accFrames1 = 3;
  EXPECT_EQ(f.SetUp(s), 0);
  s.accFrames1 = 4;
  EXPECT_EQ(f.SetUp(s), 1);
  EXPECT_EQ(f.ProcessFrame(nullptr, false), 0);
}

TEST_F(Processing, UniformFrame) {
  setUp();
  // 8750 * 8 - 50000 = 20000 m°C, expected for maximum, minimum and mean alike.
  const auto px = flat(8750);
  ASSERT_EQ(f.ProcessFrame(px.data(), false), 3);
  EXPECT_EQ(f.statInt(stats::kStdDev), 0);
  EXPECT_EQ(f.statInt(stats::kMax), 20000);
  EXPECT_EQ(f.statInt(stats::kMin), 20000);
  EXPECT_EQ(f.statInt(stats::kMean), 20000);
  // With all pixels equal, both positions must stay at the first pixel.
  EXPECT_EQ(f.statInt(stats::kMaxPos), 0);
  EXPECT_EQ(f.statInt(stats::kMinPos), 0);
  EXPECT_EQ(f.statInt(stats::kTaken), 1);
}

TEST_F(Processing, SceneStatistics) {
  setUp();
  const auto scene = camsim::Scene::standard(W, H);
  const auto px = scene.render(1, false);
  ASSERT_EQ(f.ProcessFrame(px.data(), true), 3);
  // Linear coding, 8 m°C per count, flicker of one count: the scene's temperatures within 2 counts.
  EXPECT_NEAR(f.statInt(stats::kMax), scene.hotTemp, 16);
  EXPECT_NEAR(f.statInt(stats::kMin), scene.background, 16);
  EXPECT_GT(f.statInt(stats::kMean), scene.background);
  EXPECT_LT(f.statInt(stats::kMean), 30000);
  const int64_t maxPos = f.statInt(stats::kMaxPos);
  // A position is row * W + column: 325 would be column 5 of row 2. The scene is asked for its own
  // temperature there, so the check is exact despite the flicker.
  EXPECT_EQ(scene.temperatureAt(int(maxPos % W), int(maxPos / W)), scene.hotTemp);
}

TEST_F(Processing, SmootherThreshold) {
  setUp(2);
  f.setNoiseThreshold(80);  // 10 counts at 8 m°C per count
  auto a = flat(1000);
  ASSERT_EQ(f.ProcessFrame(a.data(), false), 3);
  EXPECT_EQ(f.filteredRaw()[0], 1000);  // the first frame is only stored
  auto b = flat(1010);
  b[1] = 1011;
  ASSERT_EQ(f.ProcessFrame(b.data(), false), 3);
  EXPECT_EQ(f.filteredRaw()[0], 1005);  // moved by exactly the threshold: the mean rounded up
  EXPECT_EQ(f.filteredRaw()[1], 1011);  // one count more: kept
  EXPECT_EQ(f.statInt(stats::kSmoothed), 1);
  // 1002 is within 10 counts of both the last input, 1010, and the last output, 1005, so only the
  // flag keeps it from being averaged.
  auto c = flat(1002);
  ASSERT_EQ(f.ProcessFrame(c.data(), true), 3);  // the frame asks for no smoothing
  EXPECT_EQ(f.filteredRaw()[0], 1002);
}

TEST_F(Processing, MaskShowsDifferencesAroundZero) {
  setUp();
  setLastError(0);
  EXPECT_EQ(f.UseTemperatureMask(true), 0);
  EXPECT_EQ(lastError(), BRX_ERR_NO_FRAME);
  const auto scene = camsim::Scene::standard(W, H);
  const auto px = scene.render(1, false);
  ASSERT_EQ(f.ProcessFrame(px.data(), true), 3);
  ASSERT_EQ(f.UseTemperatureMask(true), 1);
  ASSERT_EQ(f.ProcessFrame(px.data(), true), 3);
  // A step of 97 shares no factor with the width of 160, so the samples wander over the columns
  // instead of repeating a few.
  for (size_t i = 0; i < px.size(); i += 97) ASSERT_EQ(f.RawToTemperature(f.filteredRaw()[i], int64_t(i), false), 0);
  EXPECT_EQ(f.UseTemperatureMask(false), 0);
}

TEST_F(Processing, ZoomWindow) {
  setUp();
  std::vector<uint16_t> px(size_t(W) * H);
  // Neighbours differ by 4 across and 1000 down, so a wrong row or column shows. Values wrap past
  // 65535 from row 65 on, clear of rows 30 and 31 checked below.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) px[size_t(y * W + x)] = uint16_t(y * 1000 + x * 4);
  f.SetZoom(1, W / 2, H / 2);
  ASSERT_EQ(f.zoomLevel(), 1);
  ASSERT_EQ(f.ProcessFrame(px.data(), true), 3);
  // The doubled view covers 80 x 60 pixels from column 40, row 30; ~1 keeps the column even. Pixel
  // 0 is 30160, pixel 1 the mean with 30164, so 30162, and pixel W the mean with 31160, so 30660.
  const int x0 = (W / 4) & ~1, y0 = H / 4;
  EXPECT_EQ(f.filteredRaw()[0], px[size_t(y0 * W + x0)]);
  EXPECT_EQ(f.filteredRaw()[1], (px[size_t(y0 * W + x0)] + px[size_t(y0 * W + x0 + 1)]) / 2);
  EXPECT_EQ(f.filteredRaw()[W], (px[size_t(y0 * W + x0)] + px[size_t((y0 + 1) * W + x0)]) / 2);
  // Level 5 is out of range and gives level 0, not the 1 set before.
  f.SetZoom(5, 10, 10);
  EXPECT_EQ(f.zoomLevel(), 0);
  for (int level = 2; level <= 4; ++level) {  // every level stays inside the frame, even off-centre
    f.SetZoom(level, W - 1, H - 1);
    ASSERT_EQ(f.ProcessFrame(px.data(), true), 3);
  }
}

TEST(ProcessingExports, TemperaturesOfAProcessedFrame) {
  constexpr uint32_t ch = 5;
  ASSERT_EQ(BRX_NewChannel(ch), 1);
  EXPECT_EQ(BRX_GetFilteredRaw(ch), nullptr);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NO_FRAME);
  int32_t one[4];
  EXPECT_EQ(BRX_GetTemperatureData(ch, one, sizeof one, 0), 0);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_NOT_LINKED);
  // The channel exists but has nothing set up: -2. Channel 200 was not made here: -1.
  EXPECT_EQ(BRX_RevisedTemp2InnerTemp(ch, 20000), -2);
  EXPECT_EQ(BRX_RevisedTemp2InnerTemp(200, 20000), -1);

  // Setting up the channel's own CFunctions directly lets the exports work on a frame with no
  // camera linked.
  CFunctions& f = *slotAt(ch).functions;
  constexpr int W = 64, H = 48;
  ProcessingSetup s;
  s.fpaWidth = s.outputWidth = W;
  s.fpaHeight = s.outputHeight = H;
  s.barWidth = 16;
  s.barHeight = H;
  ASSERT_EQ(f.SetUp(s), 1);
  const auto scene = camsim::Scene::standard(W, H);
  const auto px = scene.render(1, false);
  ASSERT_EQ(f.ProcessFrame(px.data(), true), 3);

  std::vector<int32_t> exact(size_t(W) * H), fast(size_t(W) * H);
  ASSERT_EQ(BRX_GetTemperatureData(ch, exact.data(), int32_t(exact.size() * 4), 0), 1);
  ASSERT_EQ(BRX_GetTemperatureData_Raw(ch, fast.data(), int32_t(fast.size() * 4), 0), 1);
  for (int y = 0; y < H; y += 5)
    for (int x = 0; x < W; x += 5) {
      const size_t i = size_t(y) * W + size_t(x);
      EXPECT_NEAR(exact[i], scene.temperatureAt(x, y), 16);
      EXPECT_NEAR(fast[i], exact[i], 16);  // the linear coding is linear: the fast form agrees
    }
  // The raw value whose temperature is 20 °C in the default coding: (20000 + 50000) / 8.
  EXPECT_EQ(BRX_RevisedTemp2InnerTemp(ch, 20000), 8750);
  // W is one past the last column, 63, so the temperature comes back unchanged and the error is
  // set.
  EXPECT_EQ(BRX_FixTemperature(ch, 30000, 1.0f, W, 0), 30000);
  EXPECT_EQ(BRX_GetLastError(), BRX_ERR_ARGUMENT);
  BRX_SetEXLevel(ch, 2, W / 2, H / 2);
  EXPECT_EQ(BRX_GetEXLevel(ch), 2);
  FixPara p{};
  ASSERT_EQ(BRX_GetFixPara(ch, &p), 1);
  EXPECT_FLOAT_EQ(p.emissivity, 1.0f);
  p.distance = 20;
  // Twice the default distance of 10 squares its transmittance: 0.998619 * 0.998619 = 0.99724.
  EXPECT_NEAR(BRX_SetFixPara(ch, &p, 1), 0.99724f, 1e-5);
  BRX_DelChannel(ch);
}

}  // namespace
