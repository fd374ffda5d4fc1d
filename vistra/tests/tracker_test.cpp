/*
 * Drives the face tracker through its public C functions, using a synthetic model container that
 * is written before the first test and deleted after the last. One test pins the return codes for
 * bad arguments, unsupported settings and odd regions. The other tracks rendered scenes whose true
 * face boxes are known. The tests share only the container's path; each creates and destroys its
 * own tracker.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "synthetic_support.h"

namespace {

class VistraTracker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { model_ = vistratest::write_single_container("vistra_tracker"); }
  static void TearDownTestSuite() { unlink(model_.c_str()); }

  // Path and param are pasted in unescaped, so param must itself be valid JSON.
  std::string config(const char* param = R"({"min_face_size": 20, "max_face_size": 100})") const {
    return R"({"drovak": ")" + model_ + R"(", "param": )" + param + "}";
  }

  static std::string model_;
};
std::string VistraTracker::model_;

using vistratest::Grey;

TEST_F(VistraTracker, ArgumentsAndStubs) {
  vistra_tracker_t* tracker = nullptr;
  EXPECT_EQ(vistra_tracker_create(nullptr, &tracker), -1);
  // A null configuration, a missing "drovak" and one that is not a string all give -1; a
  // well-formed path that cannot be loaded gives -4.
  EXPECT_EQ(vistra_tracker_create(R"({"pelmora": "p"})", &tracker), -1);
  EXPECT_EQ(vistra_tracker_create(R"({"drovak": 1})", &tracker), -1);
  EXPECT_EQ(vistra_tracker_create(R"({"drovak": "/nonexistent/model.zip"})", &tracker), -4);
  EXPECT_EQ(tracker, nullptr);
  ASSERT_EQ(vistra_tracker_create(config().c_str(), &tracker), 0);

  vistra_image_t* wide16 = nullptr;
  ASSERT_EQ(vistra_image_allocate(64, 64, 0, VISTRA_PIXEL_GREY16, &wide16), 0);
  vistra_target_t* targets = nullptr;
  vistra_track_end_t* ended = nullptr;
  // Starts at -1 so the check after the refused calls can tell that they left the count alone.
  int32_t n = -1, m = -1;
  EXPECT_EQ(vistra_tracker_track(tracker, wide16, &targets, &n, &ended, &m), -6);
  // Relabelling the same image gets it past the format refusal, so the width of 7 is what fails
  // next.
  wide16->pixel_type = VISTRA_PIXEL_GREY;
  wide16->width = 7;
  EXPECT_EQ(vistra_tracker_track(tracker, wide16, &targets, &n, &ended, &m), -1);
  // The width is still bad here, so -2 shows that the null tracker is reported ahead of it.
  EXPECT_EQ(vistra_tracker_track(nullptr, wide16, &targets, &n, &ended, &m), -2);
  EXPECT_EQ(n, -1);
  vistra_image_release(wide16);

  EXPECT_EQ(vistra_set_track_period(tracker, 3), -1000);
  EXPECT_EQ(vistra_set_drop_len(tracker, 3), -1000);
  EXPECT_EQ(vistra_set_max_face_num(nullptr, 3), -2);
  // Odd edges are rounded down to even ones in the caller's own struct: 11 becomes 10 and 221
  // becomes 220.
  vistra_rect_t region{11, 21, 111, 221};
  EXPECT_EQ(vistra_set_hot_region(tracker, &region), 0);
  EXPECT_EQ(region.left, 10);
  EXPECT_EQ(region.top, 20);
  EXPECT_EQ(region.right, 110);
  EXPECT_EQ(region.bottom, 220);
  // Rounded the same way, a right edge of 1 becomes 0 and no width is left.
  vistra_rect_t thin{0, 0, 1, 100};
  EXPECT_EQ(vistra_set_hot_region(tracker, &thin), -1);
  // A null tracker gives -1 here, unlike the -2 of the calls above.
  EXPECT_EQ(vistra_set_hot_region(nullptr, &region), -1);
  EXPECT_EQ(vistra_tracker_release_result(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(vistra_db_release_result(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(vistra_tracker_destroy(tracker), 0);
  EXPECT_EQ(vistra_tracker_destroy(nullptr), -2);
}

TEST_F(VistraTracker, FourFacesKeepStableIdsAndBoxes) {
  synthframes::SceneSpec spec;
  spec.faces = 4;
  spec.seed = 5;
  spec.min_face = 32;
  synthframes::Scene scene = synthframes::random_scene(spec);
  vistra_tracker_t* tracker = nullptr;
  ASSERT_EQ(vistra_tracker_create(config().c_str(), &tracker), 0);
  // Counts the frames in which each track id appeared.
  std::map<int32_t, int> seen;
  for (int f = 0; f < 12; ++f) {
    scene.seed = uint32_t(100 + f);  // fresh noise every frame
    Grey frame(synthframes::render(scene));
    vistra_target_t* targets = nullptr;
    vistra_track_end_t* ended = nullptr;
    int32_t n = 0, m = 0;
    ASSERT_EQ(vistra_tracker_track(tracker, frame.image, &targets, &n, &ended, &m), 0);
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(n, 4) << "frame " << f;
    for (int32_t i = 0; i < n; ++i) {
      // The synthetic containers label their blobs as faces.
      EXPECT_EQ(targets[i].target_class, 1);
      ++seen[targets[i].track_id];
      // Targets carry edges, while the overlap function takes a corner with width and height.
      synthframes::Box box{targets[i].left, targets[i].top, targets[i].right - targets[i].left,
                           targets[i].bottom - targets[i].top};
      double best = 0;
      // The target's order need not match the truth's, so the best overlap with any true face
      // counts.
      for (const auto& truth : synthframes::render(scene).faces()) best = std::max(best, synthframes::iou(box, truth));
      EXPECT_GT(best, 0.5);
    }
    vistra_tracker_release_result(nullptr, targets, ended);
  }
  // Four ids seen 12 times each rule out a switch, which would add a fifth id or leave one short
  // of 12.
  EXPECT_EQ(seen.size(), 4u);
  for (const auto& s : seen) EXPECT_EQ(s.second, 12) << "track " << s.first;

  // The hot region shifts the boxes back into the image's coordinates.
  vistra_rect_t region{0, 0, 384, 288};
  ASSERT_EQ(vistra_set_hot_region(tracker, &region), 0);
  // The seed is still that of the last loop pass, so this renders the same picture again.
  Grey frame(synthframes::render(scene));
  vistra_target_t* targets = nullptr;
  vistra_track_end_t* ended = nullptr;
  int32_t n = 0, m = 0;
  ASSERT_EQ(vistra_tracker_track(tracker, frame.image, &targets, &n, &ended, &m), 0);
  EXPECT_EQ(n, 4);
  vistra_tracker_release_result(nullptr, targets, ended);
  EXPECT_EQ(vistra_tracker_reset(tracker), 0);
  EXPECT_EQ(vistra_tracker_destroy(tracker), 0);
}

}  // namespace
