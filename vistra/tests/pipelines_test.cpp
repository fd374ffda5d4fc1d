// The cascade, the temperature pipeline and the face-to-body association, with the real detector plug-in on
// the synthetic containers where a detector is needed.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "synthetic_support.h"

namespace {

// Shares one detector container among the tests of the suite. It is written before the first test
// and unlinked after the last, so tests may read the file but must not change it.
class VistraPipelines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { model_ = vistratest::write_single_container("vistra_pipelines"); }
  static void TearDownTestSuite() { unlink(model_.c_str()); }
  // The extra text goes straight after the model's closing quote, so it has to bring its own
  // leading comma, as in , "param": {...}.
  static std::string config(const std::string& extra = "") {
    return R"({"drovak": ")" + model_ + "\"" + extra + "}";
  }
  static std::string model_;
};
// A static data member that is not inline needs this definition. It stays empty until
// SetUpTestSuite fills it, so config() must not be used before then.
std::string VistraPipelines::model_;

using vistratest::Grey;

// The seed and the smallest face size are fixed because the cascade test asserts exactly four
// detections on this scene.
synthframes::Frame16 four_faces() {
  synthframes::SceneSpec spec;
  spec.faces = 4;
  spec.seed = 5;
  spec.min_face = 32;
  return synthframes::generate(spec);
}

TEST_F(VistraPipelines, TheCascadeDetectsWithoutTracking) {
  // Starts from a pointer that is not null, so the null seen after a failed creation must have
  // been written by the call. Broken JSON gives -1, and a model that cannot be opened gives -4.
  vistra_cascade_t* cascade = reinterpret_cast<vistra_cascade_t*>(0x1);
  EXPECT_EQ(vistra_cascade_create(nullptr, &cascade), -1);
  EXPECT_EQ(vistra_cascade_create("{", &cascade), -1);
  EXPECT_EQ(cascade, nullptr);
  EXPECT_EQ(vistra_cascade_create(R"({"drovak": "/nonexistent/model.zip"})", &cascade), -4);
  EXPECT_EQ(cascade, nullptr);
  // "param" is accepted and has no effect, on the cascade nor on the tracker's defaults.
  ASSERT_EQ(vistra_cascade_create(config(R"(, "param": {"max_face_num": 1})").c_str(), &cascade), 0);

  const synthframes::Frame16 frame = four_faces();
  Grey grey(frame);
  // The second pass on the same frame is the real check: a cascade that tracked would carry state
  // over, while this one numbers its detections from 0 again.
  for (int pass = 0; pass < 2; ++pass) {
    vistra_target_t* targets = nullptr;
    int32_t n = 0;
    ASSERT_EQ(vistra_cascade_detect(cascade, grey.image, &targets, &n), 0);
    ASSERT_EQ(n, 4) << "pass " << pass;
    std::set<int32_t> ids;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(targets[i].target_class, 1);
      ids.insert(targets[i].track_id);
    }
    // Detection indexes, the same on every call: nothing carries over.
    EXPECT_EQ(ids, (std::set<int32_t>{0, 1, 2, 3}));
    vistra_cascade_release_result(targets);
  }
  // An empty scene: a null array and a count of 0.
  synthframes::SceneSpec none;
  none.faces = 0;
  Grey empty(synthframes::generate(none));
  // Both outputs start with values that are wrong for an empty scene, so the call has to write
  // them even when it finds nothing.
  vistra_target_t* targets = reinterpret_cast<vistra_target_t*>(0x1);
  int32_t n = -1;
  ASSERT_EQ(vistra_cascade_detect(cascade, empty.image, &targets, &n), 0);
  EXPECT_EQ(targets, nullptr);
  EXPECT_EQ(n, 0);
  // A BGR image goes through a GREY copy; 16-bit grey is refused.
  vistra_image_t* bgr = nullptr;
  ASSERT_EQ(vistra_image_allocate(frame.width, frame.height, 0, VISTRA_PIXEL_BGR, &bgr), 0);
  ASSERT_EQ(vistra_image_color_convert(grey.image, bgr), 0);
  targets = nullptr;
  ASSERT_EQ(vistra_cascade_detect(cascade, bgr, &targets, &n), 0);
  EXPECT_EQ(n, 4);
  vistra_cascade_release_result(targets);
  // Relabels the same buffer instead of allocating another. It was made for three bytes per pixel,
  // more than 16-bit grey needs, so it is large enough under either label. The refusal has its own
  // code, -6.
  bgr->pixel_type = VISTRA_PIXEL_GREY16;
  EXPECT_EQ(vistra_cascade_detect(cascade, bgr, &targets, &n), -6);
  vistra_image_release(bgr);
  // A null handle gives -2 and a null output pointer gives -1.
  EXPECT_EQ(vistra_cascade_detect(nullptr, grey.image, &targets, &n), -2);
  EXPECT_EQ(vistra_cascade_detect(cascade, grey.image, nullptr, &n), -1);
  EXPECT_EQ(vistra_cascade_destroy(cascade), 0);
  EXPECT_EQ(vistra_cascade_destroy(nullptr), -2);

  // A tracker made afterwards without "param" still keeps all four faces.
  vistra_tracker_t* tracker = nullptr;
  // Stays alive while the plain tracker below runs, so settings kept in shared state instead of
  // per tracker could change the plain one's count.
  ASSERT_EQ(vistra_tracker_create(config(R"(, "param": {"min_face_size": 20, "max_face_size": 100})").c_str(), &tracker), 0);
  vistra_tracker_t* plain = nullptr;
  ASSERT_EQ(vistra_tracker_create(config().c_str(), &plain), 0);
  vistra_track_end_t* ended = nullptr;
  int32_t m = 0;
  targets = nullptr;
  ASSERT_EQ(vistra_tracker_track(plain, grey.image, &targets, &n, &ended, &m), 0);
  EXPECT_EQ(n, 4);
  // Targets and ended tracks are released in one call, and no tracker handle is needed for it.
  vistra_tracker_release_result(nullptr, targets, ended);
  vistra_tracker_destroy(plain);
  vistra_tracker_destroy(tracker);
}

TEST_F(VistraPipelines, AssociationPairsFacesWithTheirBodies) {
  vistra_tracker_t* tracker = nullptr;
  ASSERT_EQ(vistra_tracker_create(config().c_str(), &tracker), 0);
  Grey grey(four_faces());
  // The fields are class, track id, left, top, right, bottom and score. The first face has its
  // centre at (115, 115), inside the body's 60 to 180 and near its top at 90. The second starts at
  // x 300, well to the right of that body.
  const vistra_target_t targets[] = {
      {1, 3, 100, 100, 130, 130, 0.9f},  // face inside the head region of body 8
      {2, 8, 60, 90, 180, 390, 0.8f},
      {1, 4, 300, 10, 330, 40, 0.9f},    // a face without a body
      {4, 9, 0, 0, 50, 50, 0.7f},        // a vehicle takes no part
  };
  int32_t* pairs = nullptr;
  int32_t count = -1;
  // The count is in pairs, not in numbers: one pair fills two entries of the flat array, the
  // face's track id first and then the body's.
  ASSERT_EQ(vistra_tracker_assoc(tracker, grey.image, targets, 4, &pairs, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(pairs[0], 3);
  EXPECT_EQ(pairs[1], 8);
  EXPECT_EQ(vistra_tracker_release_assoc_result(pairs), 0);
  EXPECT_EQ(vistra_tracker_assoc(nullptr, grey.image, targets, 4, &pairs, &count), -2);
  EXPECT_EQ(vistra_tracker_assoc(tracker, grey.image, nullptr, 4, &pairs, &count), -1);
  // A negative count is refused as an argument, even though the array itself is valid.
  EXPECT_EQ(vistra_tracker_assoc(tracker, grey.image, targets, -1, &pairs, &count), -1);
  vistra_tracker_destroy(tracker);
  // A matcher model whose plug-in cannot be opened leaves no tracker.
  tracker = reinterpret_cast<vistra_tracker_t*>(0x1);
  EXPECT_EQ(vistra_tracker_create(config(R"(, "matcher": "/nonexistent/matcher.bin")").c_str(), &tracker), -4);
  EXPECT_EQ(tracker, nullptr);
}

TEST_F(VistraPipelines, TemperatureCreationEmbedsTheSettingsAsAnObject) {
  vistra_temperature_t* t = reinterpret_cast<vistra_temperature_t*>(0x1);
  EXPECT_EQ(vistra_temperature_create(nullptr, &t), -1);
  EXPECT_EQ(vistra_temperature_create("{}", nullptr), -1);
  // Texts that are no single object are refused, including ones that would reach beyond their member.
  for (const char* bad : {"", "1", "[{}]", "{\"alpha\": 1", "{}}, \"models\": {\"x\": {}", "{} {}"}) {
    t = reinterpret_cast<vistra_temperature_t*>(0x1);
    EXPECT_EQ(vistra_temperature_create(bad, &t), -1) << bad;
  }
  // Settings the module's schema refuses: the pipeline cannot be made.
  EXPECT_EQ(vistra_temperature_create(R"({"env_compensation": "yes"})", &t), -4);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(vistra_temperature_create(R"({"alpha": 0.01, "beta": -273.15})", &t), 0);
  EXPECT_EQ(vistra_temperature_destory(t), 0);
  // Destroying null succeeds here, unlike vistra_cascade_destroy, which answers -2.
  EXPECT_EQ(vistra_temperature_destory(nullptr), 0);
}

TEST_F(VistraPipelines, TemperatureEstimatesFollowTheTracks) {
  vistra_temperature_t* t = nullptr;
  ASSERT_EQ(vistra_temperature_create(R"({"alpha": 0.01, "beta": -273.15})", &t), 0);
  // Centi-kelvin: 33 °C and 35 °C.
  std::vector<uint16_t> cool(64 * 48, 30615), warm(64 * 48, 30815);
  const vistra_target_t target[] = {{1, 7, 10, 10, 40, 40, 0.9f}, {7, 8, 0, 0, 20, 20, 0.9f}};
  float* values = nullptr;
  int32_t n = -1;
  // After the matrix come its element type, width, height and stride. The types used in this test
  // are 0 for uint16, 1 for int32 and 2 for float, and 5 is refused.
  EXPECT_EQ(vistra_temperature_estimate(nullptr, cool.data(), 0, 64, 48, 64, target, 1, nullptr, 0, &values, &n), -2);
  EXPECT_EQ(vistra_temperature_estimate(t, cool.data(), 5, 64, 48, 64, target, 1, nullptr, 0, &values, &n), -1);
  EXPECT_EQ(vistra_temperature_estimate(t, cool.data(), 0, 64, 48, 64, target, 1, nullptr, 0, nullptr, &n), -1);
  EXPECT_EQ(vistra_temperature_estimate(t, cool.data(), 0, 64, 48, 63, target, 1, nullptr, 0, &values, &n), -1)
      << "a stride below the width";
  EXPECT_EQ(vistra_temperature_estimate(t, nullptr, 0, 64, 48, 64, target, 1, nullptr, 0, &values, &n), 75);
  // A missing matrix has its own code, 75, and the count still holds its starting value, so the
  // refused calls above did not touch it.
  EXPECT_EQ(n, -1);
  // A null target array is accepted when the count is 0.
  ASSERT_EQ(vistra_temperature_estimate(t, cool.data(), 0, 64, 48, 64, nullptr, 0, nullptr, 0, &values, &n), 0);
  EXPECT_EQ(n, 0);
  // Every target is estimated whatever its class (class 7 reaches the pipeline as label -1).
  ASSERT_EQ(vistra_temperature_estimate(t, cool.data(), 0, 64, 48, 64, target, 2, nullptr, 0, &values, &n), 0);
  ASSERT_EQ(n, 2);
  // The result is an estimate and not the surface reading: 33 °C gives 36.269 and 35 °C gives
  // 36.965.
  EXPECT_NEAR(values[0], 36.269f, 2e-3);
  EXPECT_NEAR(values[1], 36.269f, 2e-3);
  vistra_temperature_release_result(values);
  // The track's history smooths the next reading, until the track is reported ended.
  ASSERT_EQ(vistra_temperature_estimate(t, warm.data(), 0, 64, 48, 64, target, 1, nullptr, 0, &values, &n), 0);
  // The new reading weighs 0.4 and the history 0.6: 14.786 + 21.761 = 36.547. Without smoothing it
  // would be 36.965.
  EXPECT_NEAR(values[0], 0.4f * 36.965f + 0.6f * 36.269f, 2e-3);
  vistra_temperature_release_result(values);
  const vistra_track_end_t ended[] = {{1, 7}};
  // Reports track 7 as ended in a call without targets. The next estimate for the same id then
  // starts afresh and gives the full 36.965.
  ASSERT_EQ(vistra_temperature_estimate(t, warm.data(), 0, 64, 48, 64, nullptr, 0, ended, 1, &values, &n), 0);
  ASSERT_EQ(vistra_temperature_estimate(t, warm.data(), 0, 64, 48, 64, target, 1, nullptr, 0, &values, &n), 0);
  EXPECT_NEAR(values[0], 36.965f, 2e-3);
  vistra_temperature_release_result(values);
  // Float and int32 matrices, in degrees.
  std::vector<float> f(64 * 48, 35.0f);
  vistra_temperature_t* degrees = nullptr;
  // Without alpha and beta the matrix is taken as degrees, so 35.0 gives the same 36.965 as 30815
  // did above.
  ASSERT_EQ(vistra_temperature_create("{}", &degrees), 0);
  ASSERT_EQ(vistra_temperature_estimate(degrees, f.data(), 2, 64, 48, 64, target, 1, nullptr, 0, &values, &n), 0);
  EXPECT_NEAR(values[0], 36.965f, 1e-4);
  vistra_temperature_release_result(values);
  std::vector<int32_t> i32(64 * 48, 36);
  // Uses the second target, track 8, because track 7 now has a history in this pipeline and would
  // be smoothed. Track 8 is new here, so 36 °C shows its plain estimate.
  ASSERT_EQ(vistra_temperature_estimate(degrees, i32.data(), 1, 64, 48, 64, target + 1, 1, nullptr, 0, &values, &n), 0);
  EXPECT_NEAR(values[0], 37.948f, 1e-4);
  vistra_temperature_release_result(values);
  vistra_temperature_destory(degrees);
  vistra_temperature_destory(t);
}

TEST_F(VistraPipelines, VisibleAndThermalFacesPair) {
  vistra_temperature_t* t = nullptr;
  ASSERT_EQ(vistra_temperature_create("{}", &t), 0);
  // Centres (200, 100), (100, 100) against (100, 50), (50, 50): left with left.
  const vistra_target_t visible[] = {{1, 5, 190, 90, 210, 110, 0.5f}, {1, 6, 90, 90, 110, 110, 0.5f},
                                     {2, 9, 0, 0, 300, 300, 0.9f}};
  // The class 7 box has its centre at (20, 20), further left than both thermal faces. If it took
  // part, it would claim the leftmost visible face and shift the pairs.
  const vistra_target_t thermal[] = {{1, 1, 90, 40, 110, 60, 0.99f}, {1, 2, 40, 40, 60, 60, 0.99f},
                                     {7, 3, 10, 10, 30, 30, 0.99f}};
  int32_t* pairs = nullptr;
  int32_t n = -1;
  ASSERT_EQ(vistra_temperature_rect_match(t, visible, 3, thermal, 3, &pairs, &n), 0);
  ASSERT_EQ(n, 2);
  // Pairs run from left to right and hold the visible id and then the thermal id: face 6 at x 100
  // goes with 2 at x 50, and face 5 at x 200 with 1 at x 100. The visible faces were passed in the
  // opposite order.
  EXPECT_EQ(std::vector<int32_t>(pairs, pairs + 4), (std::vector<int32_t>{6, 2, 5, 1}));
  vistra_temperature_release_result(pairs);
  ASSERT_EQ(vistra_temperature_rect_match(t, visible + 2, 1, thermal, 2, &pairs, &n), 0);
  EXPECT_EQ(n, 0) << "a body takes no part";
  EXPECT_EQ(vistra_temperature_rect_match(nullptr, visible, 1, thermal, 1, &pairs, &n), -2);
  EXPECT_EQ(vistra_temperature_rect_match(t, visible, 1, thermal, 1, nullptr, &n), -1);
  vistra_temperature_destory(t);
}

}  // namespace
