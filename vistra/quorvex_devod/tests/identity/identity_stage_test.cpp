// The track stage over detect_track and the face quality stand-in, and the verify and liveness stages over
// the feature and liveness stand-ins and a real feature database.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "devod_test_support.h"
#include "identity_kit.h"
#include "pipelines/identity/identity_stages.h"
#include "pipelines/identity/identity_track.h"
#include "utils/utils.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;
using idtest::knobs;

namespace {

// The modules of one configuration, built as the identity handle builds them.
struct Built {
  Qvon::Value doc;
  std::unique_ptr<module_map> modules;
  int status = 0;
  explicit Built(const idtest::Sections& s) {
    idtest::reset_kit();
    status = init_from_filename(idtest::config(s), 0, nullptr, true, doc, &modules);
  }
};

scenetrack::Target box(int64_t id, int l, int t, int w, int h, double conf = 0.9) {
  return scenetrack::Target{id, 37017, {l, t, w, h}, conf};
}

face_target face_at(int id, int l, int t, int w, int h) {
  face_target f;
  f.track_id = id;
  f.rect[0] = l, f.rect[1] = t, f.rect[2] = w, f.rect[3] = h;
  return f;
}

}  // namespace

// ------------------------------------------------------------------ track stage

TEST(IdentityTrackStage, TrackedFacesAndEndedTracksLeaveTheStatusMap) {
  Built b(idtest::Sections{});
  ASSERT_EQ(b.status, 0);
  IdentityTrack stage;
  stage.init(*b.modules);
  knobs().script[1] = {box(0, 10, 10, 30, 30, 0.8), box(1, 80, 20, 30, 30, 0.7)};
  knobs().script[2] = {box(0, 10, 10, 30, 30, 0.8)};
  identity_status_map modes;
  face_target_list faces;
  ASSERT_EQ(stage.process_detect_track(idtest::gray_frame(160, 120, 1), faces, modes), 0);
  ASSERT_EQ(faces.count, 2u);
  EXPECT_EQ(faces[0].rect[2], 30);
  EXPECT_NEAR(faces[0].quality.confidence, 0.8f, 1e-6);
  EXPECT_EQ(faces[0].quality.quality, 1.0f);  // defaults apart from the detection
  modes[faces[0].track_id] = 3;
  modes[faces[1].track_id] = 1;
  const int32_t gone = faces[1].track_id;
  // Frames without the second face until its track ends (drop length 3), then frames without any face.
  int misses = 0;
  while (modes.count(gone) && misses < 20) {
    ASSERT_EQ(stage.process_detect_track(idtest::gray_frame(160, 120, 2), faces, modes), 0);
    ++misses;
  }
  EXPECT_EQ(modes.count(gone), 0u);
  EXPECT_EQ(modes.count(faces[0].track_id), 1u);
  ASSERT_EQ(stage.process_detect_track(idtest::gray_frame(160, 120, 9), faces, modes), 0);
  EXPECT_EQ(faces.count, 0u);

  knobs().detector_status = 17;
  faces.push_back(face_at(5, 0, 0, 8, 8));
  EXPECT_EQ(stage.process_detect_track(idtest::gray_frame(160, 120, 1), faces, modes), 17);
  EXPECT_EQ(faces.count, 0u);
}

TEST(IdentityTrackStage, QualityStepsTouchValidFacesOnly) {
  Built b(idtest::Sections{});
  IdentityTrack stage;
  stage.init(*b.modules);
  knobs().quality = [](int32_t mode, int64_t id, face_quality_t& q) {
    q.blur = static_cast<float>(id) / 10.0f;
    if (mode & quality_mode::kHeadpose) q.yaw = static_cast<float>(mode);
  };
  const Frame frame = idtest::gray_frame(160, 120, 1);
  face_target_list faces;
  for (int id = 1; id <= 3; ++id) faces.push_back(face_at(id, 10 * id, 10, 20, 20));
  faces[1].filter_state = 5;
  EXPECT_EQ(stage.process_with_detect_result(frame, quality_mode::kBlur, faces), 0);
  EXPECT_EQ(knobs().calls.back(), "quality 1 2");
  EXPECT_FLOAT_EQ(faces[0].quality.blur, 0.1f);
  EXPECT_EQ(faces[1].quality.blur, 1.0f);  // untouched
  EXPECT_FLOAT_EQ(faces[2].quality.blur, 0.3f);

  // One result short: the last valid faces get theirs, the first keeps its old record.
  knobs().quality_short = 1;
  EXPECT_EQ(stage.process_with_detect_result(frame, quality_mode::kAlign | quality_mode::kHeadpose, faces), 75);
  EXPECT_FLOAT_EQ(faces[0].quality.yaw, 0.0f);
  EXPECT_FLOAT_EQ(faces[2].quality.yaw, 12.0f);
  knobs().quality_short = 0;

  // Nothing valid: nothing sent.
  const size_t calls = knobs().calls.size();
  face_target_list dropped;
  dropped.push_back(face_at(1, 0, 0, 9, 9));
  dropped[0].filter_state = 3;
  EXPECT_EQ(stage.process_with_detect_result(frame, quality_mode::kBlur, dropped), 0);
  EXPECT_EQ(knobs().calls.size(), calls);

  // The overall quality is recomputed for valid faces only.
  faces[0].quality.confidence = 0.5f;
  faces[1].quality.quality = 0.25f;
  EXPECT_EQ(stage.process_quality(frame, faces), 0);
  EXPECT_FLOAT_EQ(faces[0].quality.quality, 0.5f * 0.1f);
  EXPECT_EQ(faces[1].quality.quality, 0.25f);

  knobs().quality_status = 33;
  EXPECT_EQ(stage.process_with_detect_result(frame, quality_mode::kBlur, faces), 33);
}

TEST(IdentityTrackStage, MissingModules) {
  idtest::Sections s;
  s.face_quality.clear();
  Built b(s);
  ASSERT_EQ(b.status, 0);
  IdentityTrack stage;
  stage.init(*b.modules);
  const Frame frame = idtest::gray_frame(64, 64, 1);
  face_target_list faces;
  faces.push_back(face_at(1, 0, 0, 20, 20));
  devodtest::log_text().clear();
  EXPECT_EQ(stage.process_with_detect_result(frame, quality_mode::kBlur, faces), -1);
  EXPECT_NE(devodtest::log_text().find("face_quality should be enabled"), std::string::npos);
  EXPECT_EQ(stage.process_with_detect_result(frame, quality_mode::kBlur | quality_mode::kSoft, faces), 0);
  EXPECT_EQ(faces[0].quality.blur, 1.0f);
  // The overall quality needs no module: confidence x score x blur x the yaw factor of the face's own record.
  faces[0].quality.confidence = 0.5f;
  faces[0].quality.align.score = 0.8f;
  faces[0].quality.yaw = 0.0f;
  EXPECT_EQ(stage.process_quality(frame, faces), 0);
  EXPECT_FLOAT_EQ(faces[0].quality.quality, 0.5f * 0.8f);

  idtest::Sections none;
  none.detect_track.clear();
  Built c(none);
  IdentityTrack bare;
  bare.init(*c.modules);
  identity_status_map modes;
  EXPECT_EQ(bare.process_detect_track(frame, faces, modes), -1);
  EXPECT_EQ(bare.detect(frame, 0, faces), -1);
  EXPECT_EQ(faces.count, 1u);  // left as it was
}

TEST(IdentityTrackStage, DetectGivesUntrackedFacesWithTheFrame) {
  Built b(idtest::Sections{});
  IdentityTrack stage;
  stage.init(*b.modules);
  knobs().script[4] = {box(0, 10, 10, 30, 30, 0.6), box(1, 60, 10, 30, 30, 0.9)};
  const Frame frame = idtest::gray_frame(160, 120, 4);
  face_target_list faces;
  ASSERT_EQ(stage.detect(frame, 0, faces), 0);
  ASSERT_EQ(faces.count, 2u);
  EXPECT_EQ(faces[0].images.count, 1u);
  EXPECT_EQ(faces[0].images[0].get()->planes[0], frame->planes[0]);
  EXPECT_EQ(faces[0].quality.blur, 1.0f);  // mode 0: no quality task
  EXPECT_EQ(knobs().calls.size(), 0u);
  ASSERT_EQ(stage.detect(frame, quality_mode::kAlign, faces), 0);
  EXPECT_EQ(faces.count, 2u);
  EXPECT_EQ(faces[1].quality.align.points.count, 5u);
  EXPECT_EQ(knobs().calls.back(), "quality 4 2");
}

// ------------------------------------------------------------------ verify and liveness stages

namespace {

std::unique_ptr<DB::FeatureDB> database(std::initializer_list<std::pair<const char*, int>> entries) {
  auto db = std::make_unique<DB::FeatureDB>();
  EXPECT_EQ(db->Init(R"({"search_engine": {"brute_force": {}}})"), 0);
  for (const auto& e : entries) EXPECT_EQ(db->Add(idtest::unit_feature(8, e.second), e.first), 0);
  return db;
}

// A face whose picture is filled with `level` (its histogram lies in one bin: level * 8 / 256).
face_target painted(uint8_t level, int pictures = 1) {
  face_target f = face_at(1, 0, 0, 16, 16);
  for (int i = 0; i < pictures; ++i) f.images.push_back(idtest::gray_frame(16, 16, 0, level));
  f.quality.align.points.push_back({1, 1});
  return f;
}

float remapped(float raw) {
  DB::remap_score_t t;
  for (int i = 0; i < 3; ++i) t.src_points.push_back(idtest::kRemapSrc[i]), t.dst_points.push_back(idtest::kRemapDst[i]);
  float out = 0;
  DB::FeatureDB::ScoreNormalize(t, raw, &out);
  return out;
}

}  // namespace

TEST(IdentityVerifyStage, SearchUpdateAndRemap) {
  idtest::Sections s;
  s.face_feature = R"({"module": "feat", "topK": 3})";
  Built b(s);
  ASSERT_EQ(b.status, 0);
  IdentityVerify verify;
  ASSERT_EQ(verify.init(*b.modules, b.doc.Ref()), 0);
  EXPECT_EQ(verify.top_k(), 3);
  EXPECT_FLOAT_EQ(verify.threshold(), 0.95f);

  // Two entries, three ranks: the third score stays -1 and is remapped like the others.
  auto db = database({{"alice", 2}, {"bob", 4}});
  face_target_list faces;
  faces.push_back(painted(64));   // bin 2
  faces.push_back(painted(128));  // bin 4
  ASSERT_EQ(verify.process(faces, db.get()), 0);
  EXPECT_EQ(knobs().calls[0], "feature 1 16x16 1");  // one face per call, its key points lent
  ASSERT_EQ(faces[0].verify_id.count, 2u);
  EXPECT_EQ(faces[0].verify_id[0], "alice");
  EXPECT_EQ(faces[1].verify_id[0], "bob");
  ASSERT_EQ(faces[0].verify_score.count, 3u);
  EXPECT_FLOAT_EQ(faces[0].verify_score[0], remapped(1.0f));
  EXPECT_FLOAT_EQ(faces[0].verify_score[1], remapped(0.0f));
  EXPECT_FLOAT_EQ(faces[0].verify_score[2], remapped(-1.0f));
  EXPECT_NEAR(faces[0].face_feature->data[2], 1.0f, 1e-6);  // unit length

  // An empty database: no ids, raw -1 fillers, nothing remapped.
  auto empty = database({});
  face_target_list one;
  one.push_back(painted(64));
  ASSERT_EQ(verify.process(one, empty.get()), 0);
  EXPECT_EQ(one[0].verify_id.count, 0u);
  ASSERT_EQ(one[0].verify_score.count, 3u);
  EXPECT_EQ(one[0].verify_score[0], -1.0f);
}

TEST(IdentityVerifyStage, FailuresAndAnswerCounts) {
  Built b(idtest::Sections{});
  IdentityVerify verify;
  ASSERT_EQ(verify.init(*b.modules, b.doc.Ref()), 0);
  auto db = database({{"alice", 2}});

  // No picture: the module's status for the first face; later faces untouched.
  face_target_list faces;
  faces.push_back(face_at(1, 0, 0, 10, 10));
  faces.push_back(painted(64));
  EXPECT_EQ(verify.process(faces, nullptr), -1);
  EXPECT_EQ(knobs().calls.size(), 1u);
  EXPECT_FALSE(faces[1].face_feature.IsValid());

  // Another number of answers than faces asked: 75, nothing written.
  for (int extra : {1, -1}) {
    knobs().feature_extra = extra;
    face_target_list one;
    one.push_back(painted(64));
    EXPECT_EQ(verify.process(one, db.get()), 75) << extra;
    EXPECT_FALSE(one[0].face_feature.IsValid());
    EXPECT_EQ(one[0].verify_score.count, 0u);
  }
  knobs().feature_extra = 0;

  // The annotator's status passes through.
  knobs().feature_status = 21;
  face_target_list one;
  one.push_back(painted(64));
  EXPECT_EQ(verify.process(one, db.get()), 21);
  knobs().feature_status = 0;

  // A NaN feature cannot be searched: the database's refusal ends the run, the feature stays written.
  knobs().feature_nan = true;
  EXPECT_NE(verify.process(one, db.get()), 0);
  EXPECT_TRUE(one[0].face_feature.IsValid());
  knobs().feature_nan = false;

  // topK 0 searches nothing and updates nothing.
  idtest::Sections s;
  s.face_feature = R"({"module": "feat", "topK": 0})";
  Built z(s);
  IdentityVerify none;
  ASSERT_EQ(none.init(*z.modules, z.doc.Ref()), 0);
  face_target_list f;
  f.push_back(painted(64));
  f[0].verify_id.push_back("stale");
  EXPECT_EQ(none.process(f, db.get()), 0);
  EXPECT_TRUE(f[0].face_feature.IsValid());
  EXPECT_EQ(f[0].verify_id.count, 0u);
  EXPECT_EQ(f[0].verify_score.count, 0u);
}

TEST(IdentityLivenessStage, PicturesAndMissingModules) {
  Built b(idtest::Sections{});
  IdentityLiveness live;
  ASSERT_EQ(live.init(*b.modules, b.doc.Ref()), 0);
  EXPECT_FLOAT_EQ(live.threshold(), 0.5f);
  face_target_list faces;
  faces.push_back(painted(100, 2));
  faces.push_back(painted(200, 1));
  ASSERT_EQ(live.process(faces), 0);
  EXPECT_EQ(knobs().calls[0], "liveness 1 2 1");  // both pictures, the same align list twice
  EXPECT_EQ(knobs().calls[1], "liveness 1 1 1");  // an empty second frame
  EXPECT_FLOAT_EQ(faces[0].liveness_score, 0.1f);
  EXPECT_FLOAT_EQ(faces[1].liveness_score, 0.2f);

  // Without the modules both stages answer 75, synchronously and asynchronously, and write nothing.
  idtest::Sections s;
  s.face_feature.clear();
  s.liveness.clear();
  Built n(s);
  IdentityLiveness no_live;
  IdentityVerify no_verify;
  EXPECT_EQ(no_live.init(*n.modules, n.doc.Ref()), 0);
  EXPECT_EQ(no_verify.init(*n.modules, n.doc.Ref()), 0);
  EXPECT_FALSE(no_live.configured());
  EXPECT_EQ(no_live.process(faces), 75);
  EXPECT_EQ(no_verify.process(faces, nullptr), 75);
  shared_face_list shared{std::make_shared<face_target>(painted(1))};
  EXPECT_EQ(no_live.process_async(&shared).get(), 75);
  EXPECT_EQ(no_verify.process_async(&shared, nullptr).get(), 75);
  EXPECT_EQ(shared[0]->liveness_score, 0.0f);
}

TEST(IdentityStages, BothWorkersOnTheSameRecords) {
  Built b(idtest::Sections{});
  IdentityVerify verify;
  IdentityLiveness live;
  ASSERT_EQ(verify.init(*b.modules, b.doc.Ref()), 0);
  ASSERT_EQ(live.init(*b.modules, b.doc.Ref()), 0);
  auto db = database({{"alice", 2}, {"carol", 6}});
  shared_face_list faces;
  for (int i = 0; i < 20; ++i) faces.push_back(std::make_shared<face_target>(painted(i % 2 ? 192 : 64)));
  shared_face_list both = faces;
  Future<int> v = verify.process_async(&faces, db.get());
  Future<int> l = live.process_async(&both);
  EXPECT_EQ(v.get(), 0);
  EXPECT_EQ(l.get(), 0);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(faces[i]->verify_id[0], i % 2 ? "carol" : "alice");
    EXPECT_FLOAT_EQ(faces[i]->liveness_score, (i % 2 ? 192 : 64) / 1000.0f);
  }
}
