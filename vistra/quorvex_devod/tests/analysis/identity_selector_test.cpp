// The identity selector: the best faces per track as shared copies, refusals marked with filter_state 10,
// finished tracks never stored, liveness crops and full frames by the track's mode and the settings.
#include "analysis_support.h"
#include "modules/selector/identity_selector.h"
#include "pipelines/identity/identity.h"

namespace {

using namespace Quorvex::Diviz;
using analysistest::flat_frame;
using Quorvex::Frame;

std::unique_ptr<IdentitySelector> make(const std::string& settings) {
  std::unique_ptr<IdentitySelector> s(new IdentitySelector());
  Quorvex::Qvon::Value doc = qvon_parse_string("{\"modules\": {\"selector\": " + settings + "}}");
  EXPECT_EQ(s->init(doc.Ref()), 0);
  return s;
}

face_target target(int32_t track, float quality, uint32_t state = kFilterValid) {
  face_target f;
  f.track_id = track;
  f.rect[0] = 100, f.rect[1] = 100, f.rect[2] = 80, f.rect[3] = 100;
  f.quality.quality = quality;
  f.quality.align.points.push_back({100, 100});
  f.filter_state = state;
  return f;
}

TEST(IdentitySelector, KeepsTheBestValidFacesOfLiveTracks) {
  auto owner = make("{}");
  IdentitySelector& s = *owner;
  const Frame frame = flat_frame(QUORVEX_PIX_FMT_BGR24, 640, 480, 9);
  face_target_list faces;
  faces.push_back(target(1, 0.5f));
  faces.push_back(target(1, 0.5f));                 // equal: refused, marked
  faces.push_back(target(2, 0.9f, kFilterBlur));    // already dropped: left alone
  faces.push_back(target(3, 0.9f));                 // its track has finished
  faces.push_back(target(4, 0.1f));
  const identity_status_map modes = {{3, 0}, {4, KMODE_RECOGNIZE_VERIFY}};
  EXPECT_EQ(s.push(frame, frame, faces, modes), 0);
  EXPECT_EQ(faces[0].filter_state, 0u);
  EXPECT_EQ(faces[1].filter_state, 10u);
  EXPECT_EQ(faces[2].filter_state, static_cast<uint32_t>(kFilterBlur));
  EXPECT_EQ(faces[3].filter_state, 0u);
  face_target_list better;
  better.push_back(target(1, 0.6f));
  EXPECT_EQ(s.push(frame, Frame(), better, modes), 0);
  selected_face_map held;
  s.pop_all(&held);
  ASSERT_EQ(held.size(), 2u);
  ASSERT_EQ(held[1].size(), 1u);
  EXPECT_FLOAT_EQ(held[1][0]->quality.quality, 0.6f);
  // Without crop_image the entries keep what the face held: one empty picture (no liveness frame given).
  EXPECT_EQ(held[1][0]->images.size(), 1u);
  EXPECT_FALSE(held[1][0]->images[0].IsValid());
  // Track 4 has no liveness bit: one picture although a liveness frame came.
  EXPECT_EQ(held[4][0]->images.size(), 1u);
  EXPECT_EQ(held[4][0]->full_images.size(), 0u);
  selected_face_map again;
  s.pop_all(&again);
  EXPECT_TRUE(again.empty());
}

TEST(IdentitySelector, CropsBothFramesAndKeepsThemWhole) {
  auto owner = make(R"({"crop_image": true, "keep_full_image": true, "capacity": 2})");
  IdentitySelector& s = *owner;
  const Frame frame = flat_frame(QUORVEX_PIX_FMT_BGR24, 640, 480, 9);
  const Frame live = flat_frame(QUORVEX_PIX_FMT_GRAY, 640, 480, 3);
  face_target_list faces;
  faces.push_back(target(7, 0.5f));
  ASSERT_EQ(s.push(frame, live, faces, {}), 0);
  // The caller's face is not changed; the kept copy is.
  EXPECT_FLOAT_EQ(faces[0].quality.align.points[0].x, 100.0f);
  selected_face_map held;
  s.pop_all(&held);
  ASSERT_EQ(held[7].size(), 1u);
  const face_target& kept = *held[7][0];
  ASSERT_EQ(kept.images.size(), 2u);
  EXPECT_EQ(kept.images[0]->planes[0], frame->planes[0] + 50 * frame->strides[0] + 60 * 3);
  EXPECT_EQ(kept.images[1]->planes[0], live->planes[0] + 50 * live->strides[0] + 60);
  ASSERT_EQ(kept.full_images.size(), 2u);
  EXPECT_EQ(kept.full_images[1].get(), live.get());
  EXPECT_FLOAT_EQ(kept.quality.align.points[0].x, 40.0f);
  EXPECT_FLOAT_EQ(kept.quality.align.points[0].y, 50.0f);
}

}  // namespace

namespace {

// The identity pipeline over the real face quality module and identity selector: tracked faces come back
// with the aligner's points and head pose. (It asks for blur alone first, which the face-blur task could
// not serve without the aligner, so the model blur type is configured.)
TEST(IdentitySelector, ServesTheIdentityPipelineWithTheRealQualityModule) {
  using analysistest::qkit_entry;
  const std::string cfg = R"({"modules": {"detect_track": {"detect": ["det"]},
      "face_quality": {"aligner": "a", "headpose": "h", "blur": {"type": "blur", "module": "b"}},
      "selector": {"capacity": 1, "crop_image": true}},
      "models": {"det": )" + devodtest::kit_entry("drovak") + ", \"a\": " + qkit_entry("aligner") +
                          ", \"h\": " + qkit_entry("headpose") + ", \"b\": " + qkit_entry("blur") + "}}";
  CIdentity identity(cfg);
  ASSERT_EQ(identity.GetLastError(), 0) << devodtest::log_text();
  Frame frame = flat_frame(QUORVEX_PIX_FMT_GRAY, 320, 240, 30);
  for (int y = 60; y < 180; ++y) memset(frame->planes[0] + y * frame->strides[0] + 100, 200, 100);
  face_target_list faces;
  ASSERT_EQ(identity.Track(frame, Frame(), &faces), 0) << devodtest::log_text();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].quality.align.points.size(), 106u);
  EXPECT_NEAR(faces[0].quality.yaw, 0.0f, 1e-3);
  EXPECT_EQ(faces[0].filter_state, 0u);
}

}  // namespace
