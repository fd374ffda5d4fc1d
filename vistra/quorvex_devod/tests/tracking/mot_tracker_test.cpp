// The multi-object tracker: similarity values, scores and states over time, the two passes, the drop, the
// ids and the Kalman step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modules/detect_track/mot_tracker/mot_tracker.h"

using namespace Quorvex::Diviz;

namespace {

// Value-initialisation sets the remaining fields to zero; similarity is tested through centre and
// size alone.
MotTrack track_at(float cx, float cy, float w, float h) {
  MotTrack t{};
  t.cx = cx;
  t.cy = cy;
  t.w = w;
  t.h = h;
  return t;
}

// Drives one tracker frame by frame with the same output vector each time, so a result must be
// read before the next step. The ended list is cleared first and therefore names just the tracks
// removed in that step.
struct Stepper {
  explicit Stepper(uint32_t drop_len = 25, float decay = 0.85f) : tracker(drop_len, 1, decay) {}
  std::vector<MotOutput>& step(const std::vector<MotDetection>& d) {
    ended.clear();
    return tracker.step(out, d, ended);
  }
  // Uses at() so that a test whose track has vanished fails with an exception instead of reading
  // past the end.
  const MotTrack& only() const { return tracker.tracks().at(0); }
  MotTracker tracker;
  std::vector<MotOutput> out;
  std::vector<uint32_t> ended;
};

const MotDetection kFace{100.0f, 100.0f, 40.0f, 48.0f, 0.9f};

TEST(MotSimilarity, ValuesOfCentreAndSize) {
  struct Case {
    MotTrack t;
    MotDetection d;
    float expected;
  };
  // The centre counts as exp(-d^2 / 2), with d the offset over the box size: 10 / 20 = 0.5 gives
  // exp(-0.125). The size counts as exp(-1.5 x (difference / sum)) over width and height, here 10
  // / 210 for each. Sizes that are not positive and values that are not finite give 0. In the last
  // case both centres are finite but their difference overflows a float, and the result must still
  // be 0 and not NaN.
  const Case cases[] = {
      {track_at(50, 60, 20, 30), {50, 60, 20, 30, 1}, 1.0f},
      {track_at(60, 60, 20, 30), {50, 60, 20, 30, 1}, std::exp(-0.125f)},
      {track_at(50, 60, 100, 100), {50, 60, 110, 110, 1}, std::exp(-1.5f * (10.0f / 210 + 10.0f / 210))},
      {track_at(50, 60, 20, 30), {50, 60, 0, 30, 1}, 0.0f},
      {track_at(50, 60, 20, 30), {50, 60, 20, -4, 1}, 0.0f},
      {track_at(50, 60, 20, 30), {std::numeric_limits<float>::quiet_NaN(), 60, 20, 30, 1}, 0.0f},
      {track_at(50, 60, 20, 30), {50, 60, 20, std::numeric_limits<float>::infinity(), 1}, 0.0f},
      {track_at(50, 60, 20, 30), {50, 60, 20, 30, std::numeric_limits<float>::quiet_NaN()}, 0.0f},
      {track_at(std::numeric_limits<float>::max(), 60, 20, 30), {-3e38f, 60, 20, 30, 1}, 0.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(MotTracker::similarity(c.t, c.d), c.expected, 1e-6f) << c.d.cx << " " << c.d.w;
  EXPECT_NEAR(std::exp(-0.125f), 0.8825f, 1e-4f);
}

TEST(MotScore, AnUnmatchedTrackDecaysGoesLostAndIsDroppedTwentyFiveFramesLater) {
  Stepper s;
  ASSERT_EQ(s.step({kFace}).size(), 1u);
  // A new track starts at 0.75 whatever the confidence of its detection, which is 0.9 here.
  EXPECT_FLOAT_EQ(s.only().score, 0.75f);
  EXPECT_EQ(s.only().id, 0u);
  // Each missed frame multiplies the score by the decay: 0.75 x 0.85 = 0.6375, then 0.541875, then
  // 0.46059375.
  const float expected[] = {0.6375f, 0.541875f, 0.46059375f};
  for (float e : expected) {
    EXPECT_TRUE(s.step({}).empty());
    EXPECT_NEAR(s.only().score, e, 1e-6f);
  }
  EXPECT_EQ(s.only().state, 0u);  // lost in the third frame after creation
  // The frame in which the track became lost, from which the drop length is counted: creation was
  // frame 0 and the three misses were frames 1 to 3.
  EXPECT_EQ(s.only().ref_frame, 3);
  // Frames 4 to 27 are at most 24 past the reference frame 3. Frame 28 is exactly 25 past it and
  // removes the track.
  for (int f = 4; f < 28; ++f) {
    s.step({});
    ASSERT_TRUE(s.ended.empty()) << f;
  }
  s.step({});
  EXPECT_EQ(s.ended, std::vector<uint32_t>{0});
  EXPECT_TRUE(s.tracker.tracks().empty());
}

TEST(MotScore, FirstMatchScoresAndTheThresholdIsStrict) {
  // A detection of similarity 0.6: the first match gives 0.6988 x 0.6, lost at once but still reported.
  Stepper s;
  s.step({kFace});
  // Solves exp(-d^2 / 2) = 0.6 for the offset, about 1.01 box widths or 40.4 pixels. Only cx
  // moves, so the other terms stay at 1.
  const float dx = std::sqrt(-2.0f * std::log(0.6f)) * kFace.w;
  MotDetection moved = kFace;
  moved.cx += dx;
  ASSERT_NEAR(MotTracker::similarity(s.only(), moved), 0.6f, 1e-5f);
  const auto& out = s.step({moved});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, 0u);
  // The first match replaces the starting 0.75 and does not blend with it: 0.6988 x 0.6 = 0.419,
  // low enough to make the track lost.
  EXPECT_NEAR(s.only().score, (1.0f - std::exp(-1.2f)) * 0.6f, 1e-5f);
  EXPECT_NEAR(s.only().score, 0.419f, 1e-3f);
  EXPECT_EQ(s.only().state, 0u);

  // Exactly 0.4 is no match: the track's hits go to 0 and the detection starts a new track.
  Stepper t;
  t.step({kFace});
  t.step({kFace});
  // Creation does not count as a hit, so two sightings give 1.
  ASSERT_EQ(t.only().hits, 1u);
  // A reference into the tracker's own list, used only until the next step; after it the track is
  // read again through tracks().
  const MotTrack& before = t.only();
  MotDetection far = kFace;
  // Bisection on the offset: lo keeps a similarity above 0.4 and hi one that is not. The limit
  // lies near 54 pixels, and 200 halvings go beyond what a float can resolve, so hi ends right at
  // it.
  float lo = 0.0f, hi = 200.0f;
  for (int i = 0; i < 200; ++i) {
    far.cx = before.cx + (lo + hi) / 2;
    (MotTracker::similarity(before, far) > 0.4f ? lo : hi) = (lo + hi) / 2;
  }
  far.cx = before.cx + hi;
  ASSERT_LE(MotTracker::similarity(before, far), 0.4f);
  const auto& next = t.step({far});
  EXPECT_EQ(t.tracker.tracks()[0].hits, 0u);
  ASSERT_EQ(next.size(), 1u);
  // The new track takes the next id. The unmatched old track is still held but not reported.
  EXPECT_EQ(next[0].id, 1u);
}

TEST(MotPasses, ActiveTracksFirstAndLostTracksOnlyAgainstTheLeftovers) {
  // Two active tracks and one detection: the closer track takes it, the other keeps its hits.
  Stepper s;
  s.step({{100, 100, 40, 48, 1}, {300, 100, 40, 48, 1}});
  s.step({{100, 100, 40, 48, 1}, {300, 100, 40, 48, 1}});
  const auto& out = s.step({{295, 100, 40, 48, 1}});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, 1u);
  // The lone detection lies 195 pixels from track 0 and 5 from track 1. Once track 1 has taken it,
  // track 0 keeps its hit count, unlike the track above whose detection fell short of the
  // threshold and stayed free.
  EXPECT_EQ(s.tracker.tracks()[0].hits, 1u);
  EXPECT_EQ(s.tracker.tracks()[0].det_index, -1);

  // A track lost for ten frames is matched again in the second pass and turns active.
  Stepper lost;
  for (int i = 0; i < 4; ++i) lost.step({kFace});
  for (int i = 0; i < 4; ++i) lost.step({});
  ASSERT_EQ(lost.only().state, 0u);
  for (int i = 0; i < 6; ++i) lost.step({});
  for (int i = 0; i < 3; ++i) {
    const auto& again = lost.step({kFace});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].id, 0u);
  }
  EXPECT_EQ(lost.only().state, 1u);
  // The returning face joined the old track and did not start a second one beside it.
  EXPECT_EQ(lost.tracker.tracks().size(), 1u);
}

TEST(MotDrop, DropLengthZeroRemovesALostTrackInTheNextStepEvenWhenMatched) {
  Stepper s(0);
  s.step({kFace});
  for (int i = 0; i < 3; ++i) s.step({});
  ASSERT_EQ(s.only().state, 0u);
  // The track was lost in this very step and is still there: the drop is applied from the
  // following step on, even with length 0.
  ASSERT_TRUE(s.ended.empty());
  // The face is back in the same place, but the removal comes before any match could save the
  // track.
  s.step({kFace});
  EXPECT_EQ(s.ended, std::vector<uint32_t>{0});
}

TEST(MotIds, WrapResetAndRenewal) {
  Stepper s;
  s.step({kFace});
  // Renewal: the second entry naming the same id finds no track any more.
  std::map<int32_t, int32_t> renewed;
  // The first 0 renames the track to 1, so the second 0 and the unknown 7 match nothing. Neither
  // counts as an error, and the map holds only the old id with its new one.
  EXPECT_EQ(s.tracker.renew_ids({0, 0, 7}, renewed), 0);
  EXPECT_EQ(renewed, (std::map<int32_t, int32_t>{{0, 1}}));
  EXPECT_EQ(s.only().id, 1u);
  s.tracker.reset();
  EXPECT_TRUE(s.tracker.tracks().empty());
  EXPECT_EQ(s.tracker.frame(), -1);
  const auto& out = s.step({kFace});
  // The reset also restarts the id counter; otherwise this track would get 2.
  EXPECT_EQ(out.at(0).id, 0u);
  EXPECT_EQ(s.tracker.frame(), 0);
}

TEST(MotIds, IdsRunUpTo2147483646AndStartAgainAtZero) {
  Stepper s;
  s.tracker.start_ids_at(2147483645u);
  const MotDetection far{400.0f, 400.0f, 40.0f, 48.0f, 0.9f};
  const auto& out = s.step({kFace, far});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].id, 2147483645u);
  EXPECT_EQ(out[1].id, 2147483646u);
  std::map<int32_t, int32_t> m;
  s.tracker.renew_ids({2147483645u}, m);
  // A renewal draws from the same counter as new tracks. The id after 2147483646 would be
  // 2147483647, so it wraps to 0.
  EXPECT_EQ(m, (std::map<int32_t, int32_t>{{2147483645, 0}}));
  s.tracker.renew_ids({0u}, m);
  // The map holds this call's renewal alone; the entry of the previous call is gone.
  EXPECT_EQ(m, (std::map<int32_t, int32_t>{{0, 1}}));
}

TEST(MotKalman, AMovingTargetIsFollowedAndAMissedFramePredictsAlongItsVelocity) {
  Stepper s;
  MotDetection d = kFace;
  for (int i = 0; i < 30; ++i) {
    const auto& out = s.step({d});
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].id, 0u);
    d.cx += 5.0f;
  }
  // The last detection was at 100 + 29 x 5 = 245, and d already stands at 250. The empty step
  // should therefore move the track by about 5 pixels on its learned velocity alone.
  const float before = s.only().cx;
  s.step({});
  EXPECT_NEAR(s.only().cx - before, 5.0f, 0.5f);
  EXPECT_NEAR(s.only().cy, 100.0f, 0.1f);
  // The target reappears at 250, about 5 pixels behind the prediction. That is a small part of its
  // 40 pixel width, so the id survives.
  const auto& back = s.step({d});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].id, 0u);
}

TEST(MotDetections, UnusableDetectionsStartNoTrackAndNeverHang) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  Stepper s;
  std::vector<MotDetection> bad = {{0, 0, 0, 0, 1},     {10, 10, -5, 5, 1},     {nan, 1, 2, 2, 1},
                                   {1, inf, 2, 2, 1},   {1, 1, 2, 2, nan},      {1e38f, -1e38f, 3e38f, 3e38f, 1}};
  // Repeated so that the bad detections also meet the existing tracks, and not just an empty
  // tracker.
  for (int i = 0; i < 5; ++i) {
    std::vector<MotDetection> mixed = bad;
    mixed.push_back(kFace);
    const auto& out = s.step(mixed);
    ASSERT_EQ(out.size(), 2u);  // the face, and the huge but finite box
    // det_index refers to the list as it was passed in, rejected entries included: 5 is the huge
    // box and 6 the face.
    for (const MotOutput& o : out) EXPECT_TRUE(o.det_index == 5 || o.det_index == 6);
  }
}

}  // namespace
