// Resampling and detail enhancement of the 8-bit picture.
#include <gtest/gtest.h>

#include <numeric>

#include "enhance/detail_enhance.h"
#include "enhance/resample.h"
#include "proc_test_support.h"

using namespace brx;
using brx::testing::Frame;
using brx::testing::LinearConversion;

namespace {

// A repeatable picture whose neighbours differ and whose rows are offset against each other, so a
// copy that mixes up rows or columns is noticed.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(size_t{w} * h);
  for (uint32_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 37 + (i / w) * 11) & 255);
  return p;
}

}  // namespace

// The method follows from the sizes alone. Both axes must grow by the same ratio: 384 to 768 with
// an unchanged height gives None, as does shrinking, and 960 / 384 = 2.5 falls to the general
// method.
TEST(Resample, MethodByRatio) {
  struct Case {
    uint32_t w, h, W, H;
    ResampleMethod m;
  };
  for (Case c : {Case{384, 288, 384, 288, ResampleMethod::Copy}, Case{384, 288, 768, 576, ResampleMethod::Twice},
                 Case{160, 120, 640, 480, ResampleMethod::Four}, Case{80, 60, 640, 480, ResampleMethod::Eight},
                 Case{384, 288, 576, 432, ResampleMethod::ThreeHalves},
                 Case{384, 288, 640, 480, ResampleMethod::FiveThirds},
                 Case{384, 288, 960, 720, ResampleMethod::General},
                 Case{384, 288, 768, 288, ResampleMethod::None}, Case{384, 288, 192, 144, ResampleMethod::None}})
    EXPECT_EQ(resampleMethod(c.w, c.h, c.W, c.H), c.m) << c.W << "x" << c.H;
}

TEST(Resample, CopyAndNone) {
  auto src = pattern(8, 4);
  std::vector<uint8_t> dst(32, 0), scratch;
  EXPECT_EQ(resample(src.data(), 8, 4, dst.data(), 8, 4, scratch), ResampleMethod::Copy);
  EXPECT_EQ(dst, src);
  // The value 42 marks the target, so the comparison below shows that None leaves the caller's
  // buffer untouched. Callers must check the result before using the picture.
  std::vector<uint8_t> small(8, 42);
  EXPECT_EQ(resample(src.data(), 8, 4, small.data(), 4, 2, scratch), ResampleMethod::None);
  EXPECT_EQ(small, std::vector<uint8_t>(8, 42));
}

TEST(Resample, TwiceInteriorAndEdges) {
  // 3 x 2 source: row 0 = 0 40 80, row 1 = 100 140 180.
  const uint8_t src[6] = {0, 40, 80, 100, 140, 180};
  std::vector<uint8_t> d(6 * 4), scratch;
  ASSERT_EQ(resample(src, 3, 2, d.data(), 6, 4, scratch), ResampleMethod::Twice);
  // Even rows and columns hold the source pixels themselves, odd ones the means of their
  // neighbours. Past the last column or row there is no neighbour, so three quarters of the border
  // pixel and one quarter of the one before it are used.
  auto at = [&](int y, int x) { return d[y * 6 + x]; };
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(0, 1), 20);
  EXPECT_EQ(at(1, 0), 50);
  EXPECT_EQ(at(1, 1), 70);  // (0 + 40 + 100 + 140) / 4
  // Column after the last source column: (3 * 80 >> 2) + (40 >> 2) = 60 + 10; odd row (240 + 540 + 40 + 140) >> 3.
  EXPECT_EQ(at(0, 5), 70);
  EXPECT_EQ(at(1, 5), 120);
  // Row after the last source row: (3 * 100 >> 2) + (0 >> 2) = 75; odd column (300 + 420 + 0 + 40) >> 3 = 95.
  EXPECT_EQ(at(3, 0), 75);
  EXPECT_EQ(at(3, 1), 95);
  // Corner block of the last pixel 180: (540 + 140) >> 2 = 170, (540 + 80) >> 2 = 155, mean (180 + 170 + 155) / 3.
  EXPECT_EQ(at(2, 4), 180);
  EXPECT_EQ(at(2, 5), 170);
  EXPECT_EQ(at(3, 4), 155);
  EXPECT_EQ(at(3, 5), 168);
}

TEST(Resample, FlatPicturesStayFlatInEveryMethod) {
  std::vector<uint8_t> scratch;
  // From 12 x 6 these sizes select Twice, Four, Eight, ThreeHalves, FiveThirds and General in
  // turn. The integer weights add up to slightly more than one, for example 3 * 171 / 512, so that
  // truncation returns 200 (102600 >> 9) and not 199.
  for (auto [W, H] : {std::pair{24u, 12u}, std::pair{48u, 24u}, std::pair{96u, 48u}, std::pair{18u, 9u},
                      std::pair{20u, 10u}, std::pair{30u, 15u}}) {
    const uint32_t w = 12, h = 6;
    std::vector<uint8_t> src(w * h, 200), dst(W * H, 0);
    ASSERT_NE(resample(src.data(), w, h, dst.data(), W, H, scratch), ResampleMethod::None);
    for (uint8_t v : dst) ASSERT_EQ(v, 200) << W;
  }
}

TEST(Resample, FourTimesInterpolatesAndExtendsTheLastColumn) {
  // One row 0, 64 (extended to 128), twice (the extra row repeats it).
  const uint8_t src[4] = {0, 64, 0, 64};
  std::vector<uint8_t> d(8 * 8), scratch;
  ASSERT_EQ(resample(src, 2, 2, d.data(), 8, 8, scratch), ResampleMethod::Four);
  // The step is 64 / 4 = 16 per column. Behind the last source pixel the slope continues towards
  // 128; repeating the pixel would give 64 in the last four columns.
  const uint8_t row[8] = {0, 16, 32, 48, 64, 80, 96, 112};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(d[x], row[x]);
}

TEST(Resample, ThreeHalvesAndFiveThirdsWeights) {
  // A horizontal ramp 0, 90, 180, 255 (extended 255 + 75 clamps to 255).
  const uint8_t src[8] = {0, 90, 180, 255, 0, 90, 180, 255};
  std::vector<uint8_t> d(6 * 3), scratch;
  // Output column x lies at source position 2x / 3, so the first four columns sit at 0, 2/3, 4/3
  // and 2. One third is approximated by 171 / 512.
  ASSERT_EQ(resample(src, 4, 2, d.data(), 6, 3, scratch), ResampleMethod::ThreeHalves);
  EXPECT_EQ(d[0], 0);
  // 180 * 171 = 30780, and shifted by 9 that is 60, the exact two thirds of 90.
  EXPECT_EQ(d[1], (180 * 171) >> 9);           // 2/3 of the way to 90: (0 + 2 * 90) thirds
  EXPECT_EQ(d[2], ((2 * 90 + 180) * 171) >> 9);  // 4/3
  EXPECT_EQ(d[3], 180);
  // Both axes off the grid: ninths * 57 / 512 of the same row twice.
  EXPECT_EQ(d[6 + 1], ((1 * 0 + 2 * 90) * 3 * 57) >> 9);
  const uint8_t src3[9] = {0, 100, 200, 0, 100, 200, 0, 100, 200};
  std::vector<uint8_t> e(5 * 5);
  ASSERT_EQ(resample(src3, 3, 3, e.data(), 5, 5, scratch), ResampleMethod::FiveThirds);
  // Positions 0, 0.6, 1.2, 1.8, 2.4 of 0, 100, 200, 255 (extended 300 clamps to 255).
  EXPECT_EQ(e[0], 0);
  // Fifths are approximated in 1024ths: 205, 410, 615 and 820. Position 0.6 takes three fifths of
  // 100, 61500 >> 10 = 60.
  EXPECT_EQ(e[1], (615 * 100) >> 10);
  EXPECT_EQ(e[2], (820 * 100 + 205 * 200) >> 10);
  EXPECT_EQ(e[3], (205 * 100 + 820 * 200) >> 10);
  // Position 2.4 mixes three fifths of 200 with two fifths of the clamped 255: 227550 >> 10 = 222.
  // Without the clamp the extended 300 would give 240.
  EXPECT_EQ(e[4], (615 * 200 + 410 * 255) >> 10);
}

TEST(Resample, GeneralBilinear) {
  const uint8_t src[4] = {0, 100, 100, 200};
  std::vector<uint8_t> d(5 * 5), scratch;
  // The ratio of 2.5 selects the general method with a source step of 2 / 5 = 0.4. Unlike the
  // fixed ratios it holds the border pixel instead of extending the slope.
  ASSERT_EQ(resample(src, 2, 2, d.data(), 5, 5, scratch), ResampleMethod::General);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 40);      // x = 0.4
  EXPECT_EQ(d[3], 100);     // x = 1.2 clamps to the last column
  EXPECT_EQ(d[5 + 1], 80);  // (0.4, 0.4): 40 + 40
  EXPECT_EQ(d[24], 200);    // the corner pixel itself
}

TEST(DetailEnhancement, Gates) {
  // The gates decide from settings alone whether enhancement runs. Each check below changes the
  // same object, so the order of the assignments matters.
  DetailGate g{true, 3, 0, 0, 0};
  EXPECT_TRUE(liveEnhancementApplies(g));
  EXPECT_TRUE(heldEnhancementApplies(g));
  g.level = 0;
  EXPECT_FALSE(liveEnhancementApplies(g));
  EXPECT_FALSE(heldEnhancementApplies(g));
  g.level = 3;
  g.isothermOn = 1;
  EXPECT_FALSE(liveEnhancementApplies(g));
  EXPECT_FALSE(heldEnhancementApplies(g));
  g.fixedMapping = 1;  // held frames: the fixed mapping lets the isotherm through
  EXPECT_TRUE(heldEnhancementApplies(g));
  // The fixed mapping does not help the live path: a switched-on isotherm still blocks it.
  EXPECT_FALSE(liveEnhancementApplies(g));
  // A fresh gate clears the isotherm and fixed mapping set above, so the nonzero last value alone
  // is what stops the live path.
  g = DetailGate{true, 3, 0, 0, 5};
  EXPECT_FALSE(liveEnhancementApplies(g));
  g.mappingValid = false;
  EXPECT_FALSE(heldEnhancementApplies(g));
}

class DetailTest : public ::testing::Test {
 protected:
  // The raw frame is a ramp of 40 counts per column with a checkerboard of 4 x 4 blocks, 300
  // counts high, on top. It gives the filters both slopes and edges to work on.
  DetailTest() : f(32, 24) {
    for (uint32_t y = 0; y < 24; ++y)
      for (uint32_t x = 0; x < 32; ++x) f.at(x, y) = static_cast<uint16_t>(9000 + 40 * x + ((x / 4 + y / 4) % 2) * 300);
    image.resize(32 * 24);
    // The largest raw value is 9000 + 40 * 31 + 300 = 10540, so the grey reaches 1540 / 8 = 192
    // and fits a byte.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((f.px[i] - 9000) / 8);
  }
  Frame f;
  std::vector<uint8_t> image;
  LinearConversion conv;
  DetailEnhancer enh;
};

TEST_F(DetailTest, LevelZeroLeavesThePicture) {
  auto img = image;
  enh.enhanceLive(f.view(), f.stats(), 0, 0, 5, conv, img.data());
  enh.enhanceHeld(f.view(), 0, 1, 5, conv, img.data());
  EXPECT_EQ(img, image);
}

TEST_F(DetailTest, LiveBilateralActsTheSameAtEveryLevel) {
  auto a = image, b = image;
  enh.enhanceLive(f.view(), f.stats(), 1, 0, 5, conv, a.data());
  enh.enhanceLive(f.view(), f.stats(), 32, 0, 5, conv, b.data());
  // In the live bilateral path the level acts as a switch: 1 and 32 must give identical bytes. The
  // second check rules out that both calls simply did nothing.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, image);
}

TEST_F(DetailTest, FlatRawFrameIsNotEnhanced) {
  Frame flat(32, 24, 9000);
  // The picture itself still has structure, so an unchanged result shows that the raw frame
  // decides. All four pairings of live or held with algorithm 0 or 1 are covered.
  auto img = image;
  enh.enhanceLive(flat.view(), flat.stats(), 4, 0, 5, conv, img.data());
  EXPECT_EQ(img, image);
  enh.enhanceLive(flat.view(), flat.stats(), 4, 1, 5, conv, img.data());
  enh.enhanceHeld(flat.view(), 4, 1, 5, conv, img.data());
  enh.enhanceHeld(flat.view(), 4, 0, 5, conv, img.data());
  EXPECT_EQ(img, image);
}

TEST_F(DetailTest, BaseLayerOfASmoothRampIsNearMidScale) {
  Frame ramp(16, 16);
  // Each row repeats the same ramp from 10000 to 10150, so only the left and right borders disturb
  // the local mean.
  for (uint32_t i = 0; i < 256; ++i) ramp.px[i] = static_cast<uint16_t>(10000 + (i % 16) * 10);
  std::vector<uint16_t> base;
  enh.baseLayer(ramp.view(), ramp.stats(), base);
  // Inside, a linear ramp equals its symmetric mean; the repeated border pulls the edges a little.
  EXPECT_NEAR(base[8 * 16 + 8], 32768, 1);
  // 32768 stands for a pixel equal to the mean around it. Column 15 holds the highest value of its
  // row and lies above its mean, column 0 the lowest and lies below.
  EXPECT_GT(base[8 * 16 + 15], 32768);
  EXPECT_LT(base[8 * 16 + 0], 32768);
}

TEST_F(DetailTest, LocalContrastRaisesEdges) {
  // A step from 9000 to 9400 at column 16: after the enhancement the bright side of the edge is brighter, the dark
  // side darker; far from the edge nothing changes.
  Frame step(32, 24);
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 32; ++x) step.at(x, y) = x < 16 ? 9000 : 9400;
  // A uniform mid grey means that each change comes from the raw step, and it leaves room to move
  // both up and down.
  std::vector<uint8_t> flatGrey(32 * 24, 128);
  for (int algorithm : {0, 1}) {
    auto img = flatGrey;
    enh.enhanceHeld(step.view(), 2, algorithm, 1, conv, img.data());
    EXPECT_LT(img[12 * 32 + 15], 128) << algorithm;
    EXPECT_GT(img[12 * 32 + 16], 128) << algorithm;
    // Column 3 is 13 columns away from the bright side, outside the reach of the filter in both
    // algorithms.
    EXPECT_EQ(img[12 * 32 + 3], 128) << algorithm;
  }
}
