/*
 * Checks the frame generator from the temperature codings up to the bytes of the PGM files. Random
 * scenes are checked with tolerances derived from the noise limit of three deviations, while
 * hand-built scenes switch noise off and compare exact values. The file test writes to the test
 * framework's temporary directory and removes its files at the end.
 */
#include "synthframes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace synthframes;

TEST(SynthFramesCoding, RawAndGreyCodingsFollowTheContract) {
  EXPECT_EQ(raw_from_milli_celsius(22000), 29515);
  EXPECT_EQ(milli_celsius_from_raw(29515), 22000);
  EXPECT_EQ(raw_from_milli_celsius(-300000), 0);  // below absolute zero clamps
  EXPECT_EQ(grey_from_milli_celsius(20000), 0);
  EXPECT_EQ(grey_from_milli_celsius(40000), 255);
  // The exact value is 127.5, which pins rounding of halves away from zero.
  EXPECT_EQ(grey_from_milli_celsius(30000), 128);
  EXPECT_EQ(grey_from_milli_celsius(60000), 255);
  EXPECT_EQ(grey_from_milli_celsius(-5000), 0);
}

TEST(SynthFramesScene, SameSeedSameBytesOtherSeedOtherBytes) {
  SceneSpec spec;
  spec.faces = 3;
  spec.body = spec.cup = spec.bar = true;
  const Frame16 a = generate(spec), b = generate(spec);
  EXPECT_EQ(a.raw, b.raw);
  // Only the seed changes, so a difference must come from the layout or the noise.
  spec.seed = 2;
  const Frame16 c = generate(spec);
  EXPECT_NE(a.raw, c.raw);
}

TEST(SynthFramesScene, ObjectsHaveTheirTemperaturesAndFitTheFrame) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SceneSpec spec;
    spec.seed = seed;
    spec.faces = 4;
    spec.body = spec.cup = spec.bar = true;
    const Frame16 f = generate(spec);
    ASSERT_EQ(f.raw.size(), 384u * 288u);
    const auto faces = f.faces();
    ASSERT_EQ(faces.size(), 4u);
    for (size_t i = 0; i < faces.size(); ++i) {
      const Box& b = faces[i];
      EXPECT_GE(b.width, kFaceMinSize);
      EXPECT_LE(b.width, kFaceMaxSize);
      // Height is width plus a quarter, capped at the maximum: a width of 40 would give 50 and
      // becomes 48.
      EXPECT_LE(b.height, kFaceMaxSize);
      EXPECT_GE(b.x, 0);
      EXPECT_GE(b.y, 0);
      EXPECT_LE(b.x + b.width, f.width);
      EXPECT_LE(b.y + b.height, f.height);
      // The centre is face-warm, the corner of the box (outside the ellipse) is not.
      const int32_t centre = f.milli_celsius_at(b.x + b.width / 2, b.y + b.height / 2);
      // Noise reaches 450 at most and raw rounding adds up to 5, so 600 leaves some slack.
      EXPECT_GE(centre, kFaceMinMilli - 600);
      EXPECT_LE(centre, kFaceMaxMilli + 600);
      // Even for the face above a body this corner shows background, since the body starts below
      // the face box.
      EXPECT_LT(f.milli_celsius_at(b.x, b.y), 31000);
      for (size_t j = i + 1; j < faces.size(); ++j) EXPECT_EQ(iou(b, faces[j]), 0.0);
    }
    int kinds[4] = {0, 0, 0, 0};
    // Relies on the enumerators running from 0 to 3 in declaration order.
    for (const auto& o : f.objects) ++kinds[static_cast<int>(o.kind)];
    EXPECT_EQ(kinds[static_cast<int>(ObjectKind::Body)], 1);
    EXPECT_EQ(kinds[static_cast<int>(ObjectKind::Cup)], 1);
    EXPECT_EQ(kinds[static_cast<int>(ObjectKind::Bar)], 1);
    for (const auto& o : f.objects) {
      if (o.kind == ObjectKind::Cup) {
        EXPECT_GT(f.milli_celsius_at(o.box.x + o.box.width / 2, o.box.y + o.box.height / 2), 58000);
      }
      if (o.kind == ObjectKind::Bar) {
        EXPECT_GE(o.box.width, 10 * o.box.height);  // long and thin
      }
    }
  }
}

TEST(SynthFramesScene, ColdFrameIsBackgroundWithBoundedNoise) {
  SceneSpec spec;
  spec.faces = 0;
  spec.width = 640;
  spec.height = 512;
  const Frame16 f = generate(spec);
  EXPECT_TRUE(f.objects.empty());
  double sum = 0;
  for (uint16_t r : f.raw) {
    const int32_t t = milli_celsius_from_raw(r);
    // Three deviations are 450 and the extra 10 covers raw rounding, so the accepted range is
    // 21540 to 22460.
    ASSERT_GE(t, kBackgroundMilli - 3 * spec.noise_milli - 10);
    ASSERT_LE(t, kBackgroundMilli + 3 * spec.noise_milli + 10);
    sum += t;
  }
  // Over 327,680 pixels the mean's standard error is about 0.26, so 20 catches a bias in the noise
  // without chance failures.
  EXPECT_NEAR(sum / f.raw.size(), kBackgroundMilli, 20);
  const auto grey = to_grey8(f);
  // The warmest background, about 22455, maps to grey 31.
  for (uint8_t g : grey) ASSERT_LE(g, 40);
}

TEST(SynthFramesScene, ExplicitSceneDrawsAnEllipse) {
  Scene s;
  s.width = 100;
  s.height = 80;
  s.noise_milli = 0;
  s.objects.push_back({ObjectKind::Face, {30, 20, 40, 40}, 35000});
  const Frame16 f = render(s);
  EXPECT_EQ(f.milli_celsius_at(50, 40), 35000);
  EXPECT_EQ(f.milli_celsius_at(31, 21), 22000);  // corner of the box lies outside the ellipse
  EXPECT_EQ(f.milli_celsius_at(10, 10), 22000);
  // Row 40, column 50 of a 100-pixel-wide picture, the same pixel as the first check above.
  EXPECT_EQ(to_grey8(f)[40 * 100 + 50], grey_from_milli_celsius(35000));
}

TEST(SynthFramesScene, ImpossibleScenesAreRefused) {
  SceneSpec spec;
  spec.width = 40;
  spec.height = 40;
  // Two faces of at least 24 pixels plus the gap of 6 need 54 in a row or column, more than 40, so
  // placement must give up.
  spec.faces = 30;
  EXPECT_THROW(random_scene(spec), std::invalid_argument);
  spec.faces = 1;
  spec.max_face = 10;  // below min_face
  EXPECT_THROW(random_scene(spec), std::invalid_argument);
}

TEST(SynthFramesFiles, PgmFilesCarryHeaderAndSamples) {
  Scene s;
  s.width = 4;
  s.height = 2;
  s.noise_milli = 0;
  const Frame16 f = render(s);
  const std::string p8 = ::testing::TempDir() + "synth8.pgm", p16 = ::testing::TempDir() + "synth16.pgm";
  ASSERT_TRUE(write_pgm(p8, f.width, f.height, to_grey8(f)));
  ASSERT_TRUE(write_pgm16(p16, f));
  std::ifstream i8(p8, std::ios::binary), i16(p16, std::ios::binary);
  const std::string b8((std::istreambuf_iterator<char>(i8)), {}), b16((std::istreambuf_iterator<char>(i16)), {});
  EXPECT_EQ(b8.substr(0, 11), "P5\n4 2\n255\n");
  // Header bytes are 3 + 4 + 4 = 11, followed by 4 x 2 samples of one byte; the 16-bit header is
  // two longer and its samples take two bytes each.
  EXPECT_EQ(b8.size(), 11u + 8u);
  EXPECT_EQ(static_cast<uint8_t>(b8[11]), grey_from_milli_celsius(22000));
  EXPECT_EQ(b16.substr(0, 13), "P5\n4 2\n65535\n");
  EXPECT_EQ(b16.size(), 13u + 16u);
  EXPECT_EQ(static_cast<uint8_t>(b16[13]), 29515 >> 8);
  EXPECT_EQ(static_cast<uint8_t>(b16[14]), 29515 & 0xFF);
  // Three samples for a 4 x 2 picture are refused before the file is opened.
  EXPECT_FALSE(write_pgm(p8, 4, 2, std::vector<uint8_t>(3)));
  EXPECT_FALSE(write_pgm("/nonexistent-dir/x.pgm", f.width, f.height, to_grey8(f)));
  std::remove(p8.c_str());
  std::remove(p16.c_str());
}
