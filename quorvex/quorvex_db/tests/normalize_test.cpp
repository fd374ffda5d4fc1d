// Feature and score normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db_fixture.h"

using Quorvex::DB::FeatureDB;
using Quorvex::DB::remap_score_t;

// Covers both outcomes: a feature whose squared length is close enough to 1 is not touched, while
// others are scaled in place.
TEST(FeatureNormalize, ScalesToUnitLengthOrLeavesNearUnitAlone) {
  struct Case {
    std::vector<float> in;
    bool unchanged;
  } cases[] = {
      {{3.f, 4.f}, false},                  // length 5
      {{0.001f, 0.f, 0.f}, false},          // tiny
      {{0.6f, 0.8f}, true},                 // exactly unit
      {{0.6f, 0.8f * 1.0004f}, true},       // squared length 1.0007: within 0.001
      {{0.6f, 0.8f * 1.001f}, false},       // squared length 1.0016
      {{-2.f, 0.f, 0.f, 0.f, 0.f}, false},  // negative values
  };
  for (const Case& c : cases) {
    Quorvex::Feature f = dbtest::MakeFeature(c.in);
    ASSERT_EQ(FeatureDB::FeatureNormalize(f), 0);
    const std::vector<float> out = dbtest::Values(f);
    if (c.unchanged) {
      // Exact equality, because even a rescale by nearly 1 could change the last bits.
      EXPECT_EQ(out, c.in);
    } else {
      double s = 0;
      for (float x : out) s += double(x) * x;
      EXPECT_NEAR(s, 1.0, 1e-6);
      // Scaling by a positive factor keeps every sign, so no product of old and new element may be
      // negative.
      for (size_t i = 0; i < out.size(); ++i) EXPECT_GE(out[i] * c.in[i], 0.f) << "direction kept";
    }
  }
}

TEST(FeatureNormalize, RefusesInvalidFeatures) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(FeatureDB::FeatureNormalize(Quorvex::Feature()), -1);
  EXPECT_EQ(FeatureDB::FeatureNormalize(static_cast<quorvex_feature_t*>(nullptr)), -1);
  // Zero, NaN and infinite elements leave no usable length to divide by.
  for (const std::vector<float>& v : {std::vector<float>{0.f, 0.f}, {1.f, nan}, {inf, 0.f}}) {
    Quorvex::Feature f = dbtest::MakeFeature(v);
    EXPECT_EQ(FeatureDB::FeatureNormalize(f), -1);
  }
  // Value-initialised, so the data pointer is null although the dimension claims four elements.
  quorvex_feature_t bare{};
  bare.dimension = 4;  // no data
  EXPECT_EQ(FeatureDB::FeatureNormalize(&bare), -1);
}

namespace {
// The two lists may differ in length, which the refusal tests use to build an inconsistent table.
remap_score_t Table(std::initializer_list<float> src, std::initializer_list<float> dst) {
  remap_score_t t;
  for (float s : src) t.src_points.push_back(s);
  for (float d : dst) t.dst_points.push_back(d);
  return t;
}
}  // namespace

// Between two points the mapping is linear: 0.3 is halfway from 0.2 to 0.4 and gives 0.25, halfway
// from 0 to 0.5. Scores outside the table take the value of the nearest end, so -1 gives 0 and 2
// gives 1.
TEST(ScoreNormalize, MapsThroughTheTable) {
  // A table longer than a new list's four slots.
  const remap_score_t t = Table({0.2f, 0.4f, 0.5f, 0.6f, 0.8f}, {0.f, 0.5f, 0.7f, 0.9f, 1.f});
  struct Case {
    float raw, mapped;
  } cases[] = {
      {-1.f, 0.f},  {0.1f, 0.f},  {0.2f, 0.f},  {0.3f, 0.25f}, {0.4f, 0.5f},  {0.45f, 0.6f},
      {0.55f, 0.8f}, {0.7f, 0.95f}, {0.8f, 1.f},  {0.95f, 1.f}, {2.f, 1.f},
  };
  for (const Case& c : cases) {
    // No table entry maps to -7, so a call that returned 0 without writing its result would fail
    // the check.
    float out = -7.f;
    ASSERT_EQ(FeatureDB::ScoreNormalize(t, c.raw, &out), 0) << c.raw;
    EXPECT_NEAR(out, c.mapped, 1e-6f) << c.raw;
  }
  float out = 0;
  // The overload taking a pointer must agree with the one taking a reference.
  ASSERT_EQ(FeatureDB::ScoreNormalize(&t, 0.3f, &out), 0);
  EXPECT_NEAR(out, 0.25f, 1e-6f);

  // A single point has no interval to interpolate in, so each score maps to its one value.
  const remap_score_t one = Table({0.5f}, {0.9f});
  for (float raw : {0.f, 0.5f, 1.f}) {
    ASSERT_EQ(FeatureDB::ScoreNormalize(one, raw, &out), 0);
    EXPECT_EQ(out, 0.9f);
  }
  // The interval between the two 0.5 points has zero width, and dividing by it would give NaN or
  // infinity. The test leaves open which value is returned, as long as it is finite.
  const remap_score_t step = Table({0.f, 0.5f, 0.5f, 1.f}, {0.f, 0.2f, 0.8f, 1.f});  // a repeated point
  ASSERT_EQ(FeatureDB::ScoreNormalize(step, 0.5f, &out), 0);
  EXPECT_TRUE(std::isfinite(out));
}

TEST(ScoreNormalize, RefusesWhatItCannotMap) {
  float out = 5.f;
  EXPECT_EQ(FeatureDB::ScoreNormalize(Table({}, {}), 0.5f, &out), -1);
  EXPECT_EQ(FeatureDB::ScoreNormalize(Table({0.f, 1.f}, {0.f, 1.f}), 0.5f, nullptr), -1);
  EXPECT_EQ(FeatureDB::ScoreNormalize(static_cast<const remap_score_t*>(nullptr), 0.5f, &out), -1);
  EXPECT_EQ(FeatureDB::ScoreNormalize(Table({0.f, 0.5f, 1.f}, {0.f, 1.f}), 0.9f, &out), -1);  // unequal lists
  // NaN compares false with every point, so it belongs to no interval and is not below or above
  // the table either.
  EXPECT_EQ(FeatureDB::ScoreNormalize(Table({0.f, 1.f}, {0.f, 1.f}), std::nanf(""), &out), -1);
  // Still the starting value: none of the refused calls wrote to the output.
  EXPECT_EQ(out, 5.f);
}
