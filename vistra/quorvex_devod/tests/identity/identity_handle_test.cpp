// The CIdentity handle over detect_track, the face filters and the stand-ins; and a scripted video in which
// three people are selected, verified against a feature database and finished.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "devod_test_support.h"
#include "identity_kit.h"
#include "pipelines/identity/identity.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;
using idtest::knobs;

namespace {

scenetrack::Target box(int64_t id, int l, int t, int w, int h, double conf = 0.9) {
  return scenetrack::Target{id, 37017, {l, t, w, h}, conf};
}

struct Handle {
  CIdentity h;
  explicit Handle(const idtest::Sections& s = idtest::Sections{}) {
    idtest::reset_kit();
    status = h.Init(idtest::config(s));
  }
  int status;
};

std::unique_ptr<DB::FeatureDB> people() {
  auto db = std::make_unique<DB::FeatureDB>();
  EXPECT_EQ(db->Init(R"({"search_engine": {"brute_force": {}}})"), 0);
  EXPECT_EQ(db->Add(idtest::unit_feature(8, 2), "alice"), 0);  // level 64
  EXPECT_EQ(db->Add(idtest::unit_feature(8, 4), "bob"), 0);    // level 128
  EXPECT_EQ(db->Add(idtest::unit_feature(8, 6), "carol"), 0);  // level 192
  return db;
}

int count_calls(const std::string& prefix) {
  int n = 0;
  for (const std::string& c : knobs().calls) n += c.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(IdentityHandle, WithoutStateEveryMethodFails) {
  CIdentity h;
  face_target_list faces;
  DB::vector<face_target_list> result;
  const Frame frame = idtest::gray_frame(32, 32, 1);
  EXPECT_EQ(h.Track(frame, Frame(), &faces), -1);
  EXPECT_EQ(h.Recognize(nullptr, KMODE_RECOGNIZE_VERIFY, &result), -1);
  EXPECT_EQ(h.Detect(frame, 0, &faces), -1);
  EXPECT_EQ(h.Extract(faces), -1);
  EXPECT_EQ(h.SetFilter(KMODE_FILTER_YAW, 0, 1), -1);
  EXPECT_EQ(h.SetModeByTrackID(1, KMODE_RECOGNIZE_VERIFY), -1);
  EXPECT_EQ(h.GetLastError(), -1);
  h.Reset();
  // A configuration that fails leaves no state behind.
  EXPECT_NE(h.Init(R"({"modules": {"face_filters": {}}})"), 0);
  EXPECT_EQ(h.Track(frame, Frame(), &faces), -1);
}

TEST(IdentityHandle, TrackRunsTheStepsInOrderAndMarksWhatDropped) {
  idtest::Sections s;
  s.face_filters = R"({"detect_confidence": {"min": 0.5}, "blur": {"min": 0.5}, "yaw": {"min": -30, "max": 30},
                       "quality": {"min": 0.2}})";
  Handle t(s);
  ASSERT_EQ(t.status, 0);
  // Faces by position: 0 passes, 1 low confidence, 2 blurred, 3 turned away, 4 low overall quality.
  knobs().quality = [](int32_t mode, int64_t, face_quality_t& q) {
    if (mode & quality_mode::kBlur) q.blur = q.confidence > 0.85f ? 0.1f : 0.9f;
    if (mode & quality_mode::kHeadpose) q.yaw = q.confidence > 0.75f && q.confidence < 0.8f ? 45.0f : 0.0f;
  };
  knobs().script[1] = {box(0, 0, 0, 20, 20, 0.6), box(1, 30, 0, 20, 20, 0.3), box(2, 60, 0, 20, 20, 0.9),
                       box(3, 90, 0, 20, 20, 0.77), box(4, 0, 50, 20, 20, 0.55)};
  // Face 4: blur 0.9 x confidence 0.55 -> overall just below 0.5; with align score 0.3 it drops below 0.2.
  knobs().quality = [base = knobs().quality](int32_t mode, int64_t id, face_quality_t& q) {
    base(mode, id, q);
    if ((mode & quality_mode::kAlign) && q.confidence < 0.56f) q.align.score = 0.3f;
  };
  face_target_list faces;
  const Frame frame = idtest::gray_frame(160, 120, 77);
  knobs().script[77] = knobs().script[1];
  ASSERT_EQ(t.h.Track(frame, Frame(), &faces), 0);
  ASSERT_EQ(faces.count, 5u);
  std::map<int, uint32_t> by_x;
  for (const face_target& f : faces) by_x[f.rect[0] + f.rect[1]] = f.filter_state;
  EXPECT_EQ(by_x[0], 0u);
  EXPECT_EQ(by_x[30], 3u);
  EXPECT_EQ(by_x[60], 5u);
  EXPECT_EQ(by_x[90], 6u);
  EXPECT_EQ(by_x[50], 7u);
  for (const face_target& f : faces) EXPECT_EQ(f.frame_user_value, 77u);
  // Blur went to four faces, align and head pose to the three left, the selector got one.
  EXPECT_EQ(knobs().calls, (std::vector<std::string>{"quality 1 4", "quality 12 3", "select 1"}));

  const std::string seen = devodtest::pointcuts();
  for (const char* text : {"B t devod [API] CIdentityQuorvex::Diviz::CIdentity::Track", "B t devod [IN API] CIdentity Track",
                           "B t devod [IN API] CIdentity Blur", "E t devod [IN API] CIdentity Align+Headpose",
                           "E t devod [IN API] CIdentity Quality", "E t devod [IN API] CIdentity Select",
                           "E t devod [API] CIdentityQuorvex::Diviz::CIdentity::Track"})
    EXPECT_NE(seen.find(text), std::string::npos) << text;

  // SetFilter changes a configured bound; unconfigured ones refuse.
  EXPECT_EQ(t.h.SetFilter(KMODE_FILTER_DETECT, 0.2f, 1.0f), 0);
  EXPECT_EQ(t.h.SetFilter(KMODE_FILTER_ROLL, 0.2f, 1.0f), 75);
  EXPECT_EQ(t.h.GetLastError(), 75);
  ASSERT_EQ(t.h.Track(frame, Frame(), &faces), 0);
  for (const face_target& f : faces) by_x[f.rect[0] + f.rect[1]] = f.filter_state;
  EXPECT_EQ(by_x[30], 7u);  // past the wider detection bound, its overall quality now drops it
}

TEST(IdentityHandle, EmptyFramesTouchNothing) {
  Handle t;
  face_target_list faces;
  faces.push_back(face_target());
  ASSERT_EQ(t.h.Track(idtest::gray_frame(64, 64, 5), Frame(), &faces), 0);
  EXPECT_EQ(faces.count, 0u);
  EXPECT_TRUE(knobs().calls.empty());
  EXPECT_EQ(t.h.Track(Frame(), Frame(), &faces), -1);
  EXPECT_EQ(t.h.Track(idtest::gray_frame(64, 64, 5), Frame(), nullptr), -1);
}

TEST(IdentityHandle, ModesCustomFilterAndFinishedTracks) {
  Handle t;
  knobs().script[1] = {box(0, 10, 10, 30, 30), box(1, 100, 10, 30, 30)};
  const Frame frame = idtest::gray_frame(160, 120, 1);
  face_target_list faces;
  ASSERT_EQ(t.h.Track(frame, Frame(), &faces), 0);
  const int32_t a = faces[0].track_id, b = faces[1].track_id;
  EXPECT_EQ(t.h.SetModeByTrackID(a, static_cast<identity_recognize_mode_e>(0)), 0);
  knobs().calls.clear();
  ASSERT_EQ(t.h.Track(frame, Frame(), &faces), 0);
  EXPECT_EQ(faces[0].filter_state, 2u);
  EXPECT_EQ(faces[1].filter_state, 0u);
  EXPECT_EQ(knobs().calls.back(), "select 1");

  // The custom filter sees the valid faces; an empty callback keeps it.
  std::vector<int32_t> seen;
  ASSERT_EQ(t.h.RegisterCustomFilterCallback(
                [&seen](face_target& f, void* data) {
                  seen.push_back(f.track_id);
                  return f.track_id != *static_cast<int32_t*>(data);
                },
                &const_cast<int32_t&>(b)),
            0);
  EXPECT_EQ(t.h.RegisterCustomFilterCallback(nullptr, nullptr), 0);
  EXPECT_EQ(t.h.SetModeByTrackID(a, static_cast<identity_recognize_mode_e>(3)), 0);
  ASSERT_EQ(t.h.Track(frame, Frame(), &faces), 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{a, b}));
  EXPECT_EQ(faces[0].filter_state, 0u);
  EXPECT_EQ(faces[1].filter_state, 9u);

  // A track whose face passes is finished by Recognize.
  auto db = people();
  DB::vector<face_target_list> result;
  ASSERT_EQ(t.h.Recognize(db.get(), KMODE_RECOGNIZE_VERIFY, &result), 0);
  ASSERT_GE(result.count, 1u);
  ASSERT_EQ(t.h.Track(frame, Frame(), &faces), 0);
  // Painted black: bin 0 matches nobody (score 0 -> remapped below the threshold), so nothing finished.
  EXPECT_EQ(faces[0].filter_state, 0u);

  // A second Init forgets the modes.
  EXPECT_EQ(t.h.SetModeByTrackID(a, static_cast<identity_recognize_mode_e>(0)), 0);
  devodtest::log_text().clear();
  ASSERT_EQ(t.h.Init(idtest::config(idtest::Sections{})), 0);
  EXPECT_NE(devodtest::log_text().find("double init!"), std::string::npos);
  ASSERT_EQ(t.h.Track(frame, Frame(), &faces), 0);
  for (const face_target& f : faces) EXPECT_EQ(f.filter_state, 0u);
}

TEST(IdentityHandle, RecognizeModesAndFailures) {
  Handle t;
  auto db = people();
  DB::vector<face_target_list> result;
  // Nothing held: the last error as it stands, an empty result.
  EXPECT_EQ(t.h.SetFilter(KMODE_FILTER_YAW, 0, 1), -1);  // no face filters configured
  EXPECT_EQ(t.h.Recognize(db.get(), KMODE_RECOGNIZE_VERIFY, &result), -1);
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(t.h.Recognize(db.get(), KMODE_RECOGNIZE_VERIFY, nullptr), -1);

  const Frame frame = idtest::scripted_frame(1, {{{10, 10, 20, 20}, 64}});
  face_target_list faces;
  ASSERT_EQ(t.h.Track(frame, frame, &faces), 0);
  // Type 0: the held faces unchanged, no track finished.
  ASSERT_EQ(t.h.Recognize(db.get(), static_cast<identity_recognize_mode_e>(0), &result), 0);
  ASSERT_EQ(result.count, 1u);
  ASSERT_EQ(result[0].count, 1u);
  EXPECT_FALSE(result[0][0].face_feature.IsValid());
  EXPECT_EQ(result[0][0].images.count, 2u);  // a liveness frame was given
  ASSERT_EQ(t.h.Track(frame, frame, &faces), 0);
  EXPECT_EQ(faces[0].filter_state, 0u);

  // A failing stage: its status, no faces, and the held faces are gone.
  knobs().liveness_status = 44;
  EXPECT_EQ(t.h.Recognize(db.get(), static_cast<identity_recognize_mode_e>(3), &result), 44);
  EXPECT_EQ(result.count, 0u);
  knobs().liveness_status = 0;
  EXPECT_EQ(t.h.Recognize(db.get(), static_cast<identity_recognize_mode_e>(3), &result), 44);
  EXPECT_EQ(result.count, 0u);

  // Verify failing: its status alone although liveness fails too.
  ASSERT_EQ(t.h.Track(frame, frame, &faces), 0);
  knobs().feature_status = 1;
  knobs().liveness_status = 2;
  EXPECT_EQ(t.h.Recognize(db.get(), static_cast<identity_recognize_mode_e>(3), &result), 1);
  knobs().feature_status = 0;
  knobs().liveness_status = 0;

  // Liveness asked on a configuration without it.
  idtest::Sections s;
  s.liveness.clear();
  Handle n(s);
  ASSERT_EQ(n.status, 0);
  ASSERT_EQ(n.h.Track(frame, frame, &faces), 0);
  EXPECT_EQ(n.h.Liveness(faces), 75);
  EXPECT_EQ(n.h.Recognize(db.get(), KMODE_RECOGNIZE_LIVENESS, &result), 75);
  EXPECT_EQ(n.h.Recognize(db.get(), KMODE_RECOGNIZE_VERIFY, &result), 75);  // nothing held: the last error
  EXPECT_EQ(result.count, 0u);
}

TEST(IdentityHandle, WithoutSelector) {
  idtest::Sections s;
  s.selector.clear();
  Handle t(s);
  ASSERT_EQ(t.status, 0);
  knobs().script[1] = {box(0, 10, 10, 30, 30)};
  face_target_list faces;
  devodtest::log_text().clear();
  EXPECT_EQ(t.h.Track(idtest::gray_frame(160, 120, 1), Frame(), &faces), -1);
  EXPECT_EQ(faces.count, 1u);
  EXPECT_EQ(count_calls("quality"), 2);  // every quality step ran first
  EXPECT_NE(devodtest::log_text().find("identity_selector should be enabled"), std::string::npos);
  DB::vector<face_target_list> result;
  EXPECT_EQ(t.h.Recognize(nullptr, KMODE_RECOGNIZE_VERIFY, &result), -1);
}

TEST(IdentityHandle, CompareNormalizeDetectExtract) {
  Handle t;
  float score = 0;
  face_target_list faces;
  EXPECT_EQ(t.h.Track(Frame(), Frame(), &faces), -1);  // stores -1
  EXPECT_EQ(t.h.Compare(idtest::unit_feature(8, 1), idtest::unit_feature(8, 1), false, &score), -1);
  EXPECT_FLOAT_EQ(score, 1.0f);
  EXPECT_EQ(t.h.Compare(idtest::unit_feature(8, 1), idtest::unit_feature(8, 2), true, &score), 0);
  EXPECT_FLOAT_EQ(score, 0.8f * 1.0f / 1.5f);  // 0 on the -1..0.5 -> 0..0.8 segment
  EXPECT_EQ(t.h.Compare(Feature(), idtest::unit_feature(8, 2), true, &score), -1);
  EXPECT_EQ(t.h.Compare(idtest::unit_feature(8, 1), idtest::unit_feature(8, 2), true, nullptr), -1);
  float out = 0;
  EXPECT_EQ(t.h.NormalizeScore(0.5f, &out), 0);
  EXPECT_FLOAT_EQ(out, 0.8f);
  EXPECT_NE(t.h.NormalizeScore(0.5f, nullptr), 0);

  const Frame frame = idtest::scripted_frame(3, {{{10, 10, 20, 20}, 64}, {{50, 10, 20, 20}, 192}});
  ASSERT_EQ(t.h.Detect(frame, quality_mode::kAlign, &faces), 0);
  ASSERT_EQ(faces.count, 2u);
  EXPECT_EQ(faces[0].images.count, 1u);
  // Extract on whole-frame pictures: one histogram per face (both see the same frame).
  ASSERT_EQ(t.h.Extract(faces), 0);
  EXPECT_TRUE(faces[1].face_feature.IsValid());
  EXPECT_EQ(faces[0].verify_score.count, 0u);  // no database
  ASSERT_EQ(t.h.Liveness(faces), 0);
}

// ------------------------------------------------------------------ the scripted video

namespace {

struct Person {
  const char* name;
  uint8_t level;
  int first, last;  // frames in view
  int x, y;
};

const Person kPeople[] = {{"alice", 64, 0, 59, 8, 20}, {"bob", 128, 0, 59, 60, 24}, {"carol", 192, 20, 59, 112, 18}};

}  // namespace

TEST(IdentityVideo, ThreePeopleSelectedVerifiedAndFinished) {
  Handle t;
  ASSERT_EQ(t.status, 0);
  // Quality changes from frame to frame so the selector has something to choose.
  knobs().quality = [](int32_t mode, int64_t id, face_quality_t& q) {
    if (mode & quality_mode::kBlur) q.blur = 0.5f + 0.4f * std::sin(static_cast<float>(id) + q.confidence * 7.0f);
  };
  auto db = people();
  std::set<std::string> recognized;
  std::map<std::string, int> recognized_at;
  std::set<int32_t> finished;
  int finished_faces_seen = 0;
  for (int f = 0; f < 60; ++f) {
    std::vector<std::pair<scenetrack::Box, uint8_t>> faces_in_view;
    for (const Person& p : kPeople)
      if (f >= p.first && f <= p.last) faces_in_view.push_back({{p.x + f / 6, p.y + (f % 4), 28, 32}, p.level});
    const Frame frame = idtest::scripted_frame(static_cast<uint64_t>(f), faces_in_view);
    face_target_list faces;
    ASSERT_EQ(t.h.Track(frame, frame, &faces), 0) << f;
    ASSERT_EQ(faces.count, faces_in_view.size());
    for (const face_target& face : faces) {
      EXPECT_EQ(face.frame_user_value, static_cast<uint64_t>(f));
      if (finished.count(face.track_id)) {
        EXPECT_EQ(face.filter_state, 2u) << "frame " << f;
        ++finished_faces_seen;
      }
    }
    if (f % 10 != 9) continue;
    DB::vector<face_target_list> result;
    ASSERT_EQ(t.h.Recognize(db.get(), static_cast<identity_recognize_mode_e>(3), &result), 0);
    for (const face_target_list& track : result) {
      ASSERT_GE(track.count, 1u);
      EXPECT_LE(track.count, 2u);  // the selector's capacity
      for (const face_target& face : track) {
        ASSERT_EQ(face.verify_id.count, 1u);
        EXPECT_FLOAT_EQ(face.verify_score[0], 1.0f);
        EXPECT_LT(face.liveness_score, 0.5f);
        EXPECT_EQ(face.images.count, 2u);
        EXPECT_EQ(face.images[0]->width, 28);  // the selector's crop
        EXPECT_FALSE(finished.count(face.track_id)) << "a finished track came back";
        recognized.insert(face.verify_id[0]);
        if (!recognized_at.count(face.verify_id[0])) recognized_at[face.verify_id[0]] = f;
      }
      finished.insert(track[0].track_id);
    }
  }
  EXPECT_EQ(recognized, (std::set<std::string>{"alice", "bob", "carol"}));
  EXPECT_EQ(recognized_at["alice"], 9);
  EXPECT_EQ(recognized_at["carol"], 29);  // it came into view at frame 20
  EXPECT_EQ(finished.size(), 3u);
  EXPECT_GT(finished_faces_seen, 50);
  // Every finished track is offered to the selector no more: the last Recognize had nothing.
  DB::vector<face_target_list> result;
  EXPECT_EQ(t.h.Recognize(db.get(), static_cast<identity_recognize_mode_e>(3), &result), 0);
  EXPECT_EQ(result.count, 0u);
}
