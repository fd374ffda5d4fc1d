// The facade's quality functions: configuration, the geometric rules for bodies, non-motor vehicles, cyclists
// and vehicles, the vehicle classifier, and faces through the face-quality pipeline over the test annotators.
#include <math.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_helpers.h"
#include "analysis_support.h"
#include "vistra.h"

namespace {

using analysistest::Image;
using analysistest::package;

// Both paths end in a slash because they are pasted as they are into "plugin_path". Face tests use
// the first kit and vehicle classifier tests the second.
const std::string kQualityKit = std::string(QUALITY_KIT_DIR) + "/";
const std::string kAnalysisKit = std::string(ANALYSIS_KIT_DIR) + "/";

// Owns a quality handle for the length of a test. A failed creation is recorded without stopping
// the test, and the destructor's call on a null handle answers -1, which is ignored.
struct Quality {
  vistra_quality_t* handle = nullptr;
  explicit Quality(const std::string& config) { EXPECT_EQ(vistra_quality_create(config.c_str(), &handle), 0) << config; }
  ~Quality() { vistra_quality_destroy(handle); }
};

// One detect call; the results copied out, the array released.
struct Detected {
  int rc = 0;
  std::vector<vistra_quality_result_t> results;
  // Copies of the key points, as x, y pairs. The key_points pointers inside results refer to
  // memory that detect() has released, so they may be compared with null but must not be read.
  std::vector<std::vector<float>> points;
};

// Calls the facade once and copies what it returns, so that callers need no cleanup. If the call
// fails, rc holds its code and both lists stay empty, so callers check rc or the number of results
// before they index.
Detected detect(vistra_quality_t* handle, const vistra_image_t* image, const std::vector<vistra_target_t>& targets) {
  Detected d;
  vistra_quality_result_t* out = nullptr;
  int32_t n = -1;
  d.rc = vistra_quality_detect(handle, image, targets.data(), int32_t(targets.size()), &out, &n);
  if (d.rc != 0) return d;
  // Holds for every successful call made through this helper: there is a null array exactly when
  // the count is 0.
  EXPECT_EQ(out == nullptr, n == 0);
  for (int32_t i = 0; i < n; ++i) {
    d.results.push_back(out[i]);
    // For a result without key points the range is empty, so results and points keep the same
    // indexes.
    d.points.emplace_back(out[i].key_points, out[i].key_points + 2 * out[i].key_point_count);
  }
  EXPECT_EQ(vistra_quality_release_result(out, n), 0);
  return d;
}

// Puts the class and track id first and the box and score after them, in the order of the struct's
// fields.
vistra_target_t box(int32_t cls, int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom, float score) {
  return vistra_target_t{cls, id, left, top, right, bottom, score};
}

// Leaving "face_mode" out while "param" names other modes keeps faces off, so no aligner or
// head-pose model has to be configured.
const char* kAllButFaces =
    R"({"param": {"body_mode": true, "nonm_mode": true, "vehi_mode": true, "cyclist_mode": true}})";

TEST(VistraQuality, CreationIsRefusedWithItsCode) {
  // The refusals with -1 are about the configuration itself, while -4 comes from a configuration
  // that is complete but whose plug-ins cannot be loaded.
  struct Case {
    const char* name;
    std::string config;
    int rc;
  } cases[] = {
      {"not JSON", "{\"param\": ", -1},
      {"every mode false", R"({"param": {"face_mode": false, "body_mode": false, "vehi_mode": 0}})", -1},
      {"an unknown key", R"({"param": {"body_mode": true}, "detector": "m"})", -1},
      {"a key whose value is no text", R"({"param": {"body_mode": true}, "plugin_path": 3})", -1},
      {"faces without a head-pose model", R"({"aligner": "m", "plugin_path": ")" + kQualityKit + "\"}", -1},
      {"an unknown platform", R"({"aligner": "m", "headpose": "m", "platform": "gpu", "algorithms": "a"})", -1},
      {"face plug-ins that are not there", R"({"aligner": "m", "headpose": "m", "plugin_path": "/nonexistent/"})",
       -4},
  };
  for (const Case& c : cases) {
    // Starts as a non-null value to show that a refused creation clears the handle.
    vistra_quality_t* handle = reinterpret_cast<vistra_quality_t*>(1);
    EXPECT_EQ(vistra_quality_create(c.config.c_str(), &handle), c.rc) << c.name;
    EXPECT_EQ(handle, nullptr) << c.name;
  }
  vistra_quality_t* handle = nullptr;
  EXPECT_EQ(vistra_quality_create(nullptr, &handle), -1);
  EXPECT_EQ(vistra_quality_create("{}", nullptr), -1);
  // A vehicle classifier that cannot be set up gives its own code and no handle.
  const std::string missing =
      R"({"param": {"vehi_mode": true}, "vehi_quality": ["m"], "plugin_path": "/nonexistent/"})";
  // Checks just that the code is not 0, as the classifier's own code is passed on.
  EXPECT_NE(vistra_quality_create(missing.c_str(), &handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(vistra_quality_destroy(nullptr), -1);

  ::testing::internal::CaptureStderr();
  // The message is searched for in the captured text, so other output around it does no harm, but
  // its wording and the newline are fixed. GetCapturedStderr has to follow, as it ends the
  // capture.
  EXPECT_EQ(vistra_quality_create("[1,", &handle), -1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Parse config failed when create quality handle!\n"),
            std::string::npos);
}

TEST(VistraQuality, DetectArguments) {
  Quality q(R"({"param": {"body_mode": true}})");
  Image grey(200, 100, VISTRA_PIXEL_GREY, 0);
  // The width of 7 is what gets this image refused. The target lies outside it, but a box beyond
  // the image is no error in itself: in the shape tests such a box succeeds with a score of 0.
  Image narrow(7, 100, VISTRA_PIXEL_GREY, 0);
  const vistra_target_t t = box(2, 1, 50, 20, 60, 46, 1.0f);
  vistra_quality_result_t* out = nullptr;
  int32_t n = 0;
  EXPECT_EQ(vistra_quality_detect(nullptr, grey, &t, 1, &out, &n), -1);
  EXPECT_EQ(vistra_quality_detect(q.handle, grey, nullptr, 1, &out, &n), -1);
  EXPECT_EQ(vistra_quality_detect(q.handle, grey, &t, 1, nullptr, &n), -1);
  EXPECT_EQ(vistra_quality_detect(q.handle, grey, &t, 1, &out, nullptr), -1);
  EXPECT_EQ(vistra_quality_detect(q.handle, grey, &t, -1, &out, &n), -1);
  EXPECT_EQ(vistra_quality_detect(q.handle, narrow, &t, 1, &out, &n), -1);
  // 16-bit grey: a buffer of two bytes per pixel.
  Image wide(200, 100, VISTRA_PIXEL_BGR, 0);
  wide.image->pixel_type = VISTRA_PIXEL_GREY16;
  EXPECT_EQ(vistra_quality_detect(q.handle, wide, &t, 1, &out, &n), -6);
  // The label is put back so that the image helper cleans up the kind of image it made.
  wide.image->pixel_type = VISTRA_PIXEL_BGR;
  // A count that is wrong on purpose, so the 0 below must have been written by the call.
  n = 5;
  EXPECT_EQ(vistra_quality_detect(q.handle, grey, &t, 0, &out, &n), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n, 0);
  // Targets of no enabled class: success without an array.
  const vistra_target_t face = box(1, 1, 50, 20, 60, 46, 1.0f);
  n = 5;
  EXPECT_EQ(vistra_quality_detect(q.handle, grey, &face, 1, &out, &n), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n, 0);
  // A null array can be released whatever count comes with it.
  EXPECT_EQ(vistra_quality_release_result(nullptr, 3), 0);
}

// One target alone in a 200 x 100 image, so that no other box hides it.
TEST(VistraQuality, ShapeRuleTerms) {
  Quality q(kAllButFaces);
  Image grey(200, 100, VISTRA_PIXEL_GREY, 0);
  // The score is the detection score times a shape term and an edge term. The body reference is
  // height over width 2.6, as in a box of 10 x 26. A height of 28 gives 2.8, about 8% off, and
  // costs nothing. A height of 13 gives 1.3, half the reference, and so exp(-0.5), about 0.607. A
  // cyclist box at 0.6 is a third below its 0.9 and gets exp(-1/3), about 0.717.
  struct Case {
    const char* name;
    vistra_target_t target;
    // Edge terms follow from the 200 x 100 image: 2.5% of the width is 5 pixels, so a left edge at
    // 3 or a right edge at 197 gives 0.6, and touching the side gives 0. From the top, a box at 2
    // gets 0.05, one at 8 gets 0.6 and one at 10 the full term.
    float score;
  } cases[] = {
      {"body of the reference shape", box(2, 1, 50, 20, 60, 46, 0.8f), 0.8f},
      {"within 10% of the ratio counts as exact", box(2, 1, 50, 20, 60, 48, 0.8f), 0.8f},
      {"half the reference height", box(2, 1, 50, 20, 60, 33, 1.0f), expf(-0.5f)},
      {"zero width scores 0", box(2, 1, 50, 20, 50, 46, 1.0f), 0.0f},
      {"left edge at 0", box(2, 1, 0, 20, 10, 46, 1.0f), 0.0f},
      {"left within 2.5%", box(2, 1, 3, 20, 13, 46, 1.0f), 0.6f},
      {"right edge at the image width", box(2, 1, 190, 20, 200, 46, 1.0f), 0.0f},
      {"right beyond the image", box(2, 1, 195, 20, 205, 46, 1.0f), 0.0f},
      {"right within 2.5%", box(2, 1, 187, 20, 197, 46, 1.0f), 0.6f},
      {"top above 5%", box(2, 1, 50, 2, 60, 28, 1.0f), 0.05f},
      {"top between 5% and 10%", box(2, 1, 50, 8, 60, 34, 1.0f), 0.6f},
      {"top at 10% reaches the full term", box(2, 1, 50, 10, 60, 36, 1.0f), 1.0f},
      {"non-motor at its ratio 0.6", box(5, 1, 50, 20, 70, 32, 0.9f), 0.9f},
      {"cyclist with the non-motor shape", box(3, 1, 50, 20, 70, 32, 1.0f), expf(-(0.9f - 0.6f) / 0.9f)},
      {"cyclist at its ratio 0.9", box(3, 1, 50, 20, 70, 38, 1.0f), 1.0f},
  };
  for (const Case& c : cases) {
    // The target goes in alone, because a second box of its class could lower the score by
    // overlapping.
    Detected d = detect(q.handle, grey, {c.target});
    ASSERT_EQ(d.rc, 0) << c.name;
    ASSERT_EQ(d.results.size(), 1u) << c.name;
    const vistra_quality_result_t& r = d.results[0];
    EXPECT_EQ(r.target_class, c.target.target_class) << c.name;
    EXPECT_EQ(r.track_id, 1) << c.name;
    EXPECT_NEAR(r.score, c.score, 1e-4f) << c.name;
    // Key points and sharpness belong to faces, so these classes leave them at null and 0.
    EXPECT_EQ(r.key_points, nullptr) << c.name;
    EXPECT_EQ(r.sharpness, 0.0f) << c.name;
  }
}

TEST(VistraQuality, OnlyTheBoxBehindReducesTheOneInFront) {
  Quality q(kAllButFaces);
  Image grey(200, 100, VISTRA_PIXEL_GREY, 0);
  // Both of the reference shape; they share 5 x 16 of their 10 x 26 pixels: IoU 80 / 440.
  const vistra_target_t upper = box(2, 4, 50, 20, 59, 45, 1.0f);
  const vistra_target_t lower = box(2, 9, 55, 30, 64, 55, 0.7f);
  // A cyclist over the upper body is of another class and does not count.
  const vistra_target_t cyclist = box(3, 2, 50, 20, 59, 28, 1.0f);
  // The box whose bottom edge is lower in the image is taken as the one in front. It keeps its
  // 0.7, while the one behind loses the IoU and drops to about 0.818. The cyclist is passed second
  // but comes back last, after both bodies.
  Detected d = detect(q.handle, grey, {lower, cyclist, upper});
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.results.size(), 3u);
  EXPECT_EQ(d.results[0].track_id, 9);
  EXPECT_NEAR(d.results[0].score, 0.7f, 1e-5f);
  EXPECT_EQ(d.results[1].track_id, 4);
  EXPECT_NEAR(d.results[1].score, 1.0f - 80.0f / 440.0f, 1e-5f);
  EXPECT_EQ(d.results[2].target_class, 3);

  // Equal bottoms: each hides the other.
  const vistra_target_t beside = box(2, 5, 55, 20, 64, 45, 1.0f);
  d = detect(q.handle, grey, {upper, beside});
  ASSERT_EQ(d.results.size(), 2u);
  EXPECT_NEAR(d.results[0].score, 1.0f - 130.0f / 390.0f, 1e-5f);
  EXPECT_NEAR(d.results[1].score, 1.0f - 130.0f / 390.0f, 1e-5f);
}

TEST(VistraQuality, ResultsComeGroupedByClassAndOnlyForEnabledModes) {
  Image grey(200, 100, VISTRA_PIXEL_GREY, 0);
  // Passed deliberately out of the result order, with two bodies, a face whose mode is off and a
  // box of class 6, which belongs to no mode.
  const std::vector<vistra_target_t> targets = {
      box(4, 1, 10, 10, 40, 40, 0.5f), box(3, 2, 100, 20, 120, 38, 1.0f), box(2, 3, 50, 20, 60, 46, 1.0f),
      box(5, 4, 130, 20, 150, 32, 1.0f), box(1, 5, 70, 20, 90, 40, 1.0f), box(2, 6, 150, 50, 160, 76, 1.0f),
      box(6, 7, 20, 50, 40, 70, 1.0f)};
  {
    Quality q(kAllButFaces);
    Detected d = detect(q.handle, grey, targets);
    ASSERT_EQ(d.rc, 0);
    std::vector<int32_t> ids;
    for (const auto& r : d.results) ids.push_back(r.track_id);
    // Bodies come first, then non-motor vehicles, cyclists and vehicles. Within a class the input
    // order stays, so body 3 precedes body 6.
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 6, 4, 2, 1}));
  }
  {
    // The cyclist mode is switched off by name and the non-motor mode by leaving it out. Both drop
    // their targets without an error.
    Quality q(R"({"param": {"body_mode": true, "cyclist_mode": false, "vehi_mode": true}})");
    Detected d = detect(q.handle, grey, targets);
    std::vector<int32_t> ids;
    for (const auto& r : d.results) ids.push_back(r.track_id);
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 6, 1}));
  }
}

TEST(VistraQuality, VehiclesWithoutClassifierAreScoredBySize) {
  // No "vehi_quality": the size rule, 1% of the 200 x 100 image being 200 pixels.
  Quality q(R"({"param": {"vehi_mode": true}})");
  Image grey(200, 100, VISTRA_PIXEL_GREY, 0);
  // Up to 1% of the image the score is multiplied by exp(-(1 - area / 200)). A 10 x 10 box has
  // half the needed area and gets 0.8 x 0.607, about 0.485; an empty one gets 0.8 x 0.368, about
  // 0.294. From 1% upwards the detection score stays. The box over the whole image keeps its 0.8
  // too, so vehicles have no edge term.
  struct Case {
    vistra_target_t target;
    float score;
  } cases[] = {
      {box(4, 1, 10, 10, 30, 20, 0.8f), 0.8f},                 // exactly 1%
      {box(4, 1, 0, 0, 200, 100, 0.8f), 0.8f},                 // the whole image
      {box(4, 1, 10, 10, 20, 20, 0.8f), 0.8f * expf(-0.5f)},   // 0.5%
      {box(4, 1, 10, 10, 10, 20, 0.8f), 0.8f * expf(-1.0f)},   // no area
  };
  for (const Case& c : cases) {
    Detected d = detect(q.handle, grey, {c.target});
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.results.size(), 1u);
    EXPECT_EQ(d.results[0].target_class, 4);
    EXPECT_EQ(d.results[0].orientation, VISTRA_ORIENTATION_UNKNOWN);
    EXPECT_NEAR(d.results[0].score, c.score, 1e-5f) << c.target.right << "," << c.target.bottom;
  }
}

// Vehicle classifier packages: the test annotator answers the groups of their "parameters.json".
std::string vehicle_model(const std::string& name, const std::string& kit) {
  // The kit text is raw JSON and goes into the package unquoted, so it has to be a complete value.
  return package("vehicle_" + name, "{\"kit\": " + kit + "}");
}

std::string vehicle_config(const std::vector<std::string>& models) {
  std::string list;
  // The first entry gets no comma, so two models give "a", "b" and an empty list gives [].
  for (const std::string& m : models) list += (list.empty() ? "\"" : ", \"") + m + "\"";
  // The body mode is on as well, so a body can show that the call still works when the vehicles
  // are dropped.
  return R"({"param": {"vehi_mode": true, "body_mode": true}, "plugin_path": ")" + kAnalysisKit +
         R"(", "vehi_quality": [)" + list + "]}";
}

TEST(VistraQuality, VehicleClassifierGivesScoreAndOrientation) {
  Image bgr(200, 100, VISTRA_PIXEL_BGR, 20);
  // Both vehicles are 4 x 4 pixels. By size alone the first would fall from 0.4 to about 0.16, far
  // from the expected scores, so the two ways of scoring cannot be confused.
  const std::vector<vistra_target_t> targets = {box(4, 11, 10, 10, 14, 14, 0.4f), box(2, 3, 50, 20, 60, 46, 1.0f),
                                                box(4, 12, 100, 10, 104, 14, 0.6f)};
  struct Case {
    const char* name;
    // What the test classifier answers. The score comes from the "good" or "Easy" item even when
    // another item is higher: 0.3 is expected although "bad" has 0.7. The orientation follows the
    // highest angle, so "back" at 0.9 beats "left" at 0.2, and "front_right" counts as side.
    std::string groups;
    float first_score;
    int32_t orientation;
  } cases[] = {
      {"quality and angle", R"({"vehicle_quality": {"bad": 0.7, "good": 0.3}, "vehicle_angle": {"left": 0.2,
        "back": 0.9}})", 0.3f, VISTRA_ORIENTATION_BACK},
      {"the other group names", R"({"CarFilter": {"Easy": 0.25}, "CarDirection": {"Front": 0.8, "Back": 0.1}})",
       0.25f, VISTRA_ORIENTATION_FRONT},
      {"no quality group keeps the detection score", R"({"vehicle_angle": {"front_right": 1}})", 0.4f,
       VISTRA_ORIENTATION_SIDE},
      {"an unknown angle", R"({"vehicle_quality": {"good": 0.5}, "vehicle_angle": {"up": 1}})", 0.5f,
       VISTRA_ORIENTATION_UNKNOWN},
      {"the last good item wins", R"({"vehicle_quality": {"good": 0.5}, "CarFilter": {"Easy": 0.125}})", 0.125f,
       VISTRA_ORIENTATION_UNKNOWN},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case a package name of its own, so a case does not pick up the
    // answers written for another.
    Quality q(vehicle_config({vehicle_model(std::to_string(n++), "{\"groups\": " + c.groups + "}")}));
    // Stops here after a failed creation, as the calls below need a handle.
    ASSERT_NE(q.handle, nullptr) << c.name;
    Detected d = detect(q.handle, bgr, targets);
    ASSERT_EQ(d.rc, 0) << c.name;
    ASSERT_EQ(d.results.size(), 3u) << c.name;
    EXPECT_EQ(d.results[0].target_class, 2) << c.name;
    // Vehicles keep their input order, after the body that was passed between them.
    EXPECT_EQ(d.results[1].track_id, 11) << c.name;
    EXPECT_EQ(d.results[2].track_id, 12) << c.name;
    // Far below 1% of the image: the size rule would have lowered the score.
    EXPECT_FLOAT_EQ(d.results[1].score, c.first_score) << c.name;
    EXPECT_EQ(d.results[1].orientation, c.orientation) << c.name;
  }
}

TEST(VistraQuality, EveryVehicleModelIsAskedAndAFailingOneDropsOnlyTheVehicles) {
  Image bgra(200, 100, VISTRA_PIXEL_BGRA, 20);
  const std::vector<vistra_target_t> targets = {box(4, 11, 10, 10, 14, 14, 0.4f), box(2, 3, 50, 20, 60, 46, 1.0f)};
  {
    // Neither model gives both answers: the score comes from the first and the orientation from
    // the second, so the result shows that the answers of both are merged.
    Quality q(vehicle_config({vehicle_model("quality", R"({"groups": {"vehicle_quality": {"good": 0.3}}})"),
                              vehicle_model("angle", R"({"groups": {"vehicle_angle": {"back": 0.9}}})")}));
    Detected d = detect(q.handle, bgra, targets);
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.results.size(), 2u);
    EXPECT_FLOAT_EQ(d.results[1].score, 0.3f);
    EXPECT_EQ(d.results[1].orientation, VISTRA_ORIENTATION_BACK);
  }
  {
    // The status makes the classifier fail at run time. The call still returns 0 and the body is
    // kept; the vehicle is left out rather than scored by size.
    Quality q(vehicle_config({vehicle_model("failing", R"({"status": 5})")}));
    Detected d = detect(q.handle, bgra, targets);
    ASSERT_EQ(d.rc, 0);
    ASSERT_EQ(d.results.size(), 1u);
    EXPECT_EQ(d.results[0].target_class, 2);
  }
}

// ---- faces through the face-quality pipeline ----

std::string face_config(bool blur) {
  // There is no "param" object here, and without one the face mode is on. The blur member brings
  // its own trailing comma, so the JSON is valid with and without it.
  return R"({"aligner": "m", "headpose": "m", )" + std::string(blur ? R"("blur": "m", )" : "") +
         R"("plugin_path": ")" + kQualityKit + "\"}";
}

// Vertical stripes inside x 20..99 (1 pixel wide, 0 and 255), flat 51 elsewhere.
uint8_t striped(int x, int y) { return x >= 20 && x < 100 && y >= 10 && y < 90 ? uint8_t(x % 2 ? 255 : 0) : 51; }

TEST(VistraQuality, FacesThroughTheQualityPipeline) {
  Image grey(240, 120, VISTRA_PIXEL_GREY, striped);
  // Covers exactly the striped area, so no flat pixels enter its sharpness. The second face lies
  // wholly on the flat part.
  const vistra_target_t sharp = box(1, 7, 20, 10, 100, 90, 0.5f);
  const vistra_target_t flat = box(1, 9, 140, 20, 200, 100, 0.8f);
  const vistra_target_t body = box(2, 3, 0, 0, 240, 120, 1.0f);

  // With a blur model: its scores as sharpness, and the overall quality without the detection confidence.
  Quality with_blur(face_config(true));
  Detected d = detect(with_blur.handle, grey, {sharp, body, flat});
  ASSERT_EQ(d.rc, 0);
  // The body is dropped because its mode is off, although its box covers both faces.
  ASSERT_EQ(d.results.size(), 2u);
  const vistra_quality_result_t& a = d.results[0];
  const vistra_quality_result_t& b = d.results[1];
  EXPECT_EQ(a.target_class, 1);
  EXPECT_EQ(a.track_id, 7);
  EXPECT_EQ(b.track_id, 9);
  EXPECT_EQ(a.key_point_count, 106);
  // 106 points with an x and a y make 212 numbers. The check is fatal because the lines below
  // index into the list.
  ASSERT_EQ(d.points[0].size(), 212u);
  // The aligner's template is fitted into the box: its jaw starts at the left edge.
  EXPECT_FLOAT_EQ(d.points[0][0], 20.0f);
  EXPECT_FLOAT_EQ(d.points[1][0], 140.0f);
  EXPECT_NEAR(a.yaw, 0.0f, 1e-3f);
  EXPECT_FLOAT_EQ(a.sharpness, 1.0f);
  EXPECT_FLOAT_EQ(b.sharpness, 0.0f);
  // The flat face has every point on 51 / 255 occlusion.
  EXPECT_NEAR(b.visibility, 0.8f, 1e-5f);
  // The striped face has points on both 0 and 255, so its visibility lies strictly between the two
  // extremes.
  EXPECT_GT(a.visibility, 0.0f);
  EXPECT_LT(a.visibility, 1.0f);
  // Quality is confidence x alignment score x blur x pose; the alignment score is the detection's.
  EXPECT_NEAR(a.score, 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(b.score, 0.0f);

  // Without a blur model the facade measures each face box on the caller's image.
  Quality own(face_config(false));
  d = detect(own.handle, grey, {sharp, flat});
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.results.size(), 2u);
  // Compared with the measuring function called on the same image and box, which shows that the
  // facade uses the face box unchanged.
  EXPECT_FLOAT_EQ(d.results[0].sharpness, vistra::rect_sharpness_score(grey, 20, 10, 100, 90));
  EXPECT_FLOAT_EQ(d.results[1].sharpness, vistra::rect_sharpness_score(grey, 140, 20, 200, 100));
  EXPECT_GT(d.results[0].sharpness, d.results[1].sharpness + 0.5f);
  EXPECT_NEAR(d.results[0].score, 0.5f, 1e-5f);
  // With the blur model this face scored 0. Its own measured sharpness is reported but does not
  // enter the score, so the full 0.8 remains.
  EXPECT_NEAR(d.results[1].score, 0.8f, 1e-5f);
}

TEST(VistraQuality, FacesOfColourImagesAndZeroConfidence) {
  Image grey(240, 120, VISTRA_PIXEL_GREY, striped);
  Image bgr(240, 120, VISTRA_PIXEL_BGR, striped);
  const vistra_target_t sharp = box(1, 7, 20, 10, 100, 90, 0.5f);
  // A confidence of 0 would be the divisor when the confidence is taken out of the quality.
  const vistra_target_t unsure = box(1, 8, 140, 20, 200, 100, 0.0f);
  Quality q(face_config(true));
  Detected from_grey = detect(q.handle, grey, {sharp, unsure});
  Detected from_bgr = detect(q.handle, bgr, {sharp, unsure});
  ASSERT_EQ(from_grey.rc, 0);
  ASSERT_EQ(from_bgr.rc, 0);
  ASSERT_EQ(from_bgr.results.size(), 2u);
  ASSERT_EQ(from_grey.results.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(from_bgr.results[i].sharpness, from_grey.results[i].sharpness);
    EXPECT_FLOAT_EQ(from_bgr.results[i].visibility, from_grey.results[i].visibility);
    EXPECT_FLOAT_EQ(from_bgr.results[i].score, from_grey.results[i].score);
    // Compared exactly, without a tolerance: colour input has to lead to the very same points.
    EXPECT_EQ(from_bgr.points[i], from_grey.points[i]);
  }
  // A detection confidence of 0 gives a quality of 0, not a division by zero.
  EXPECT_FLOAT_EQ(from_grey.results[1].score, 0.0f);

  // The facade's own sharpness reads the grey pixels of colour and YUV images too.
  Quality own(face_config(false));
  Image nv12(240, 120, VISTRA_PIXEL_NV12, striped);
  from_grey = detect(own.handle, grey, {sharp, unsure});
  ASSERT_EQ(from_grey.results.size(), 2u);
  // Makes sure the reference values differ clearly between the two faces. Otherwise the
  // comparisons below could pass with a sharpness that ignores the image.
  EXPECT_GT(from_grey.results[0].sharpness, from_grey.results[1].sharpness + 0.5f);
  for (const vistra_image_t* image : {bgr.image, nv12.image}) {
    Detected d = detect(own.handle, image, {sharp, unsure});
    ASSERT_EQ(d.results.size(), 2u) << image->pixel_type;
    for (size_t i = 0; i < 2; ++i)
      EXPECT_FLOAT_EQ(d.results[i].sharpness, from_grey.results[i].sharpness) << image->pixel_type;
  }
}

TEST(VistraQuality, FacesAndOtherClassesTogether) {
  Image grey(240, 120, VISTRA_PIXEL_GREY, striped);
  // As soon as "param" names modes, the face mode has to be named too, or the faces would be left
  // out.
  Quality q(R"({"param": {"face_mode": true, "body_mode": true, "vehi_mode": true}, "aligner": "m", )"
            R"("headpose": "m", "plugin_path": ")" + kQualityKit + "\"}");
  // The order of input is vehicle, face, body and the results come back as body, face, vehicle, so
  // faces stand between the other classes. The vehicle's box covers both other targets, but
  // overlap counts only within a class.
  Detected d = detect(q.handle, grey,
                      {box(4, 1, 0, 0, 240, 120, 0.5f), box(1, 7, 20, 10, 100, 90, 0.5f),
                       box(2, 3, 120, 30, 130, 56, 1.0f)});
  ASSERT_EQ(d.rc, 0);
  ASSERT_EQ(d.results.size(), 3u);
  EXPECT_EQ(d.results[0].target_class, 2);
  EXPECT_EQ(d.results[1].target_class, 1);
  EXPECT_EQ(d.results[1].key_point_count, 106);
  EXPECT_EQ(d.results[2].target_class, 4);
  // No classifier is configured, so the size rule applies. The box fills the image, far above 1%,
  // and the detection score stays as it was.
  EXPECT_FLOAT_EQ(d.results[2].score, 0.5f);
}

}  // namespace
