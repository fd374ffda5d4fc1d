// The identity C interface: argument checks, the records it hands out and their release. Built and run under
// the address sanitizer too, where every frame, feature, text and array a list holds must be freed by the
// one release call.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <set>
#include <string>

#include "api/devod_identity_api_c.h"
#include "devod_test_support.h"
#include "identity_kit.h"
#include "pipelines/identity/face_target.h"
#include "quorvex_db/feature_db.h"

using namespace Quorvex;
using idtest::knobs;

namespace {

struct CHandle {
  void* h = nullptr;
  explicit CHandle(const idtest::Sections& s = idtest::Sections{}) {
    idtest::reset_kit();
    EXPECT_EQ(identity_handle_create(idtest::config(s).c_str(), &h), 0);
  }
  ~CHandle() { identity_handle_release(h); }
};

quorvex_frame_t* frame_with(uint64_t u, const std::vector<std::pair<scenetrack::Box, uint8_t>>& faces) {
  return quorvex_frame_ref(idtest::scripted_frame(u, faces).get());
}

int reject_track(void* face, void* user_data) {
  return static_cast<Diviz::face_target*>(face)->track_id != *static_cast<int32_t*>(user_data);
}

}  // namespace

TEST(IdentityC, CreateChecksAndFailures) {
  idtest::reset_kit();
  void* h = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(identity_handle_create(idtest::config(idtest::Sections{}).c_str(), nullptr), -2);
  EXPECT_EQ(identity_handle_create(nullptr, &h), -1);
  EXPECT_NE(identity_handle_create(R"({"modules": {"face_filters": {}}})", &h), 0);
  EXPECT_NE(identity_handle_create("not json", &h), 0);
  EXPECT_EQ(h, reinterpret_cast<void*>(0x1));  // not written on failure
  for (int32_t status : {identity_handle_release(nullptr), identity_reset(nullptr), identity_set_filter(nullptr, 1, 0, 1),
                         identity_set_mode_by_track_id(nullptr, 1, 0), identity_normalize_score(nullptr, 0, nullptr),
                         identity_register_custom_filter_callback(nullptr, reject_track, nullptr),
                         identity_extract(nullptr, nullptr), identity_liveness(nullptr, nullptr)})
    EXPECT_EQ(status, -2);
}

TEST(IdentityC, TrackAndDetectHandOutOneList) {
  CHandle c;
  quorvex_frame_t* frame = frame_with(1, {{{10, 10, 30, 30}, 64}, {{80, 10, 30, 30}, 128}});
  identity_face_target_list_t* list = nullptr;
  identity_face_target_list_t dummy{0, 0, nullptr};
  identity_face_target_list_t* taken = &dummy;
  EXPECT_EQ(identity_track(c.h, frame, nullptr, &taken), -1);
  EXPECT_EQ(taken, &dummy);  // left untouched
  EXPECT_EQ(identity_track(c.h, frame, nullptr, nullptr), -1);
  EXPECT_EQ(identity_track(nullptr, frame, nullptr, &list), -2);

  ASSERT_EQ(identity_track(c.h, frame, nullptr, &list), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count, 2u);
  EXPECT_EQ(list->capacity, 2u);
  const identity_face_target_t& r = list->data[0];
  EXPECT_EQ(r.frame_user_value, 1u);
  EXPECT_EQ(r.rect[2], 30);
  EXPECT_EQ(r.quality.points.count, 5u);  // the stand-in aligner's points, in the record's own array
  EXPECT_EQ(r.quality.points.data[0].x, 10.0f);
  EXPECT_EQ(r.image_count, 0u);  // tracked faces carry no pictures
  EXPECT_EQ(r.face_feature, nullptr);
  EXPECT_EQ(r.verify_id, nullptr);
  identity_release_face_target_list(list, 1);

  list = nullptr;
  EXPECT_EQ(identity_detect(c.h, frame, 4, &taken), -1);
  ASSERT_EQ(identity_detect(c.h, frame, 4, &list), 0);
  ASSERT_EQ(list->count, 2u);
  ASSERT_EQ(list->data[1].image_count, 1u);
  EXPECT_EQ(list->data[1].images[0]->planes[0], frame->planes[0]);  // a new reference of the whole frame
  identity_release_face_target_list(list, 1);

  // A failing track hands out nothing.
  knobs().detector_status = 9;
  list = nullptr;
  EXPECT_EQ(identity_track(c.h, frame, nullptr, &list), 9);
  EXPECT_EQ(list, nullptr);
  quorvex_frame_free(&frame);
}

TEST(IdentityC, RecognizeListsAreReleasedByOneCall) {
  idtest::Sections s;
  s.selector = R"({"capacity": 3, "crop_image": true, "keep_full_image": true})";
  s.face_feature = R"({"module": "feat", "topK": 2, "threshold": 0.9})";
  CHandle c(s);
  auto db = std::make_unique<DB::FeatureDB>();
  ASSERT_EQ(db->Init(R"({"search_engine": {"brute_force": {}}})"), 0);
  ASSERT_EQ(db->Add(idtest::unit_feature(8, 2), "alice"), 0);
  // Three frames of one person (three selected faces) and one frame with a second person: lists of 3 and 1.
  quorvex_frame_t* frames[3] = {
      frame_with(1, {{{10, 10, 30, 30}, 64}}),
      frame_with(2, {{{11, 10, 30, 30}, 64}}),
      frame_with(3, {{{12, 10, 30, 30}, 64}, {{90, 10, 30, 30}, 200}}),
  };
  // Rising quality so the selector keeps every face.
  int step = 0;
  knobs().quality = [&step](int32_t mode, int64_t, Diviz::face_quality_t& q) {
    if (mode & 1) q.blur = 0.5f + 0.1f * step;
  };
  for (quorvex_frame_t* f : frames) {
    identity_face_target_list_t* list = nullptr;
    ASSERT_EQ(identity_track(c.h, f, f, &list), 0);
    identity_release_face_target_list(list, 1);
    ++step;
  }

  identity_face_target_list_t* lists = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(identity_recognize(c.h, db.get(), 3, &lists, nullptr), -1);  // before anything is taken out
  EXPECT_EQ(identity_recognize(nullptr, db.get(), 3, &lists, &count), -2);
  ASSERT_EQ(identity_recognize(c.h, db.get(), 3, &lists, &count), 0);
  ASSERT_EQ(count, 2u);
  std::multiset<uint32_t> lengths{lists[0].count, lists[1].count};
  EXPECT_EQ(lengths, (std::multiset<uint32_t>{1u, 3u}));
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t k = 0; k < lists[i].count; ++k) {
      const identity_face_target_t& r = lists[i].data[k];
      ASSERT_EQ(r.image_count, 2u);
      EXPECT_EQ(r.images[0]->width, 30);       // the crop
      EXPECT_EQ(r.full_images[0]->width, 160);  // the whole frame
      ASSERT_EQ(r.verify_count, 2u);
      ASSERT_NE(r.verify_id, nullptr);
      ASSERT_NE(r.verify_id[0], nullptr);
      EXPECT_STREQ(r.verify_id[0], "alice");
      EXPECT_EQ(r.verify_id[1], nullptr);  // one entry in the database, two ranks asked
      EXPECT_NE(r.face_feature, nullptr);
      const bool alice = r.rect[0] < 50;
      if (alice) {
        EXPECT_FLOAT_EQ(r.verify_score[0], 1.0f);
      }
      EXPECT_FLOAT_EQ(r.liveness_score, (alice ? 64 : 200) / 1000.0f);
    }
  }
  identity_release_face_target_list(lists, static_cast<int>(count));
  for (quorvex_frame_t*& f : frames) quorvex_frame_free(&f);
}

TEST(IdentityC, ExtractAndLivenessWriteBackIntoTheCallersList) {
  CHandle c;
  Frame picture = idtest::gray_frame(16, 16, 0, 128);
  identity_face_target_list_t list{2, 2, new identity_face_target_t[2]()};
  for (int i = 0; i < 2; ++i) {
    list.data[i].image_count = 1;
    list.data[i].images = new quorvex_frame_t*[1]{quorvex_frame_ref(picture.get())};
  }
  ASSERT_EQ(identity_extract(c.h, &list), 0);
  ASSERT_NE(list.data[0].face_feature, nullptr);
  quorvex_feature_t* first = list.data[0].face_feature;
  EXPECT_NEAR(first->data[4], 1.0f, 1e-6);
  // A second call replaces (and frees) the feature it stored before.
  ASSERT_EQ(identity_extract(c.h, &list), 0);
  ASSERT_EQ(identity_liveness(c.h, &list), 0);
  EXPECT_FLOAT_EQ(list.data[1].liveness_score, 0.128f);
  EXPECT_EQ(identity_extract(c.h, nullptr), -1);

  // The second face loses its picture: the run fails there, the first keeps its new feature.
  quorvex_frame_free(&list.data[1].images[0]);
  list.data[1].image_count = 0;
  EXPECT_EQ(identity_extract(c.h, &list), -1);
  EXPECT_NE(list.data[0].face_feature, nullptr);
  EXPECT_EQ(list.data[1].face_feature, nullptr);
  // The caller's list goes through the release like any other.
  identity_face_target_list_t* heap = new identity_face_target_list_t[1]{list};
  identity_release_face_target_list(heap, 1);
}

TEST(IdentityC, CompareCallbacksAndReleaseEdges) {
  CHandle c;
  Feature a = idtest::unit_feature(8, 1), b = idtest::unit_feature(8, 1);
  float score = 0;
  EXPECT_EQ(identity_compare(nullptr, a.get(), b.get(), false, &score), 0);
  EXPECT_FLOAT_EQ(score, 1.0f);
  EXPECT_EQ(identity_compare(nullptr, a.get(), b.get(), true, &score), -2);
  EXPECT_EQ(identity_compare(c.h, nullptr, b.get(), false, &score), -1);
  EXPECT_EQ(identity_compare(c.h, a.get(), b.get(), false, nullptr), -1);
  EXPECT_EQ(identity_compare(c.h, a.get(), b.get(), true, &score), 0);

  // A null callback answers 0 whatever the last error is; a real one drops the faces it refuses.
  EXPECT_EQ(identity_set_filter(c.h, KMODE_FILTER_YAW, 0, 1), -1);
  // A value that is no filter bit or no recognition mode is refused before it is taken for the enum.
  for (int mode : {0, 3, 256, -1, INT_MIN, INT_MAX}) EXPECT_EQ(identity_set_filter(c.h, mode, 0, 1), 75) << mode;
  for (int mode : {-1, 4, 256, INT_MIN}) EXPECT_EQ(identity_set_mode_by_track_id(c.h, 1, mode), 75) << mode;
  EXPECT_EQ(identity_register_custom_filter_callback(c.h, nullptr, nullptr), 0);
  quorvex_frame_t* frame = frame_with(5, {{{10, 10, 30, 30}, 64}, {{80, 10, 30, 30}, 128}});
  identity_face_target_list_t* list = nullptr;
  ASSERT_EQ(identity_track(c.h, frame, nullptr, &list), 0);
  int32_t refused = list->data[1].track_id;
  identity_release_face_target_list(list, 1);
  EXPECT_EQ(identity_register_custom_filter_callback(c.h, reject_track, &refused), 0);
  list = nullptr;
  ASSERT_EQ(identity_track(c.h, frame, nullptr, &list), 0);
  EXPECT_EQ(list->data[0].filter_state, 0u);
  EXPECT_EQ(list->data[1].filter_state, 9u);
  identity_release_face_target_list(list, 1);

  // Modes through the C calls: a finished track is marked 2.
  EXPECT_EQ(identity_set_mode_by_track_id(c.h, refused, 0), 0);
  list = nullptr;
  ASSERT_EQ(identity_track(c.h, frame, nullptr, &list), 0);
  EXPECT_EQ(list->data[1].filter_state, 2u);
  identity_release_face_target_list(list, 1);
  EXPECT_EQ(identity_reset(c.h), 0);
  quorvex_frame_free(&frame);

  identity_release_face_target_list(nullptr, 0);
  identity_release_face_target_list(nullptr, 1);
  identity_release_face_target_list(nullptr, -3);
}
