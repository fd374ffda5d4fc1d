// The car-plate and verifier functions with in-process annotators in place of the kit's plate detector, text
// recogniser and face feature model: they record what the facade handed over and answer as each case needs.
// They hold their names for the whole process, hence a program of their own.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "analysis_support.h"
#include "image_internal.h"
#include "quorvex_feature.h"
#include "quorvex_frame.h"
#include "scenetrack/memory_annotator.h"
#include "sdk_init.h"

namespace {

using namespace analysis_support;

// Type tags of the extension objects: frame_of compares the frame tag before it casts, and the
// detector and feature annotators tag their boxes and vectors with the other two.
constexpr uint8_t kFeatureExt = 1, kFrameExt = 4, kAreaExt = 11;

// Gives null unless the target's "image" member carries the frame tag and yields its data. The tag
// check has to come first, because the data arrives as an untyped pointer and the cast would
// accept anything.
const quorvex_frame_t* frame_of(const qvon_t* target) {
  void* data = nullptr;
  const qvon_t* image = qvon_get_object_item(target, "image");
  if (qvon_get_ext_type(image) != kFrameExt || qvon_get_ext_data(image, &data) != 0) return nullptr;
  return static_cast<const quorvex_frame_t*>(data);
}

// Adds a duplicate, since the source belongs to a request that is const here. An absent member is
// skipped silently, so an answer may lack keys its target lacked.
void copy_member(qvon_t* to, const qvon_t* from, const char* key) {
  if (const qvon_t* v = qvon_get_object_item(from, key)) qvon_add_item_to_object(to, key, qvon_duplicate(v, 1));
}

// {"id": the request's, "targets": one answer per target of the request}.
template <class Answer>
qvon_t* respond(const qvon_t* request, Answer answer) {
  qvon_t* response = qvon_create_object();
  copy_member(response, request, "id");
  qvon_t* targets = qvon_create_array();
  // The callback appends to the array itself, so a target may end up with no answer, one or
  // several.
  for (const qvon_t* t = qvon_child(qvon_get_object_item(request, "targets")); t; t = qvon_next(t))
    answer(t, targets);
  // Added even when no target was answered: an empty answer is an empty "targets" array, not a
  // missing one.
  qvon_add_item_to_object(response, "targets", targets);
  return response;
}

// What the scripted annotators saw and will answer; reset by each test.
struct Script {
  std::vector<uint32_t> plate_formats;  // pixel formats of the vehicle cuts
  std::string plate_text = "A1";
  bool drop_texts = false;
  struct Features {
    // Returned by the feature annotator next to a fully built response, so a case can pair a
    // failure with a usable vector.
    int32_t status = 0;
    std::vector<std::vector<float>> vectors;
  };
  std::deque<Features> features;  // one per call; when empty, one feature (1, 2, 3, 4)
};
Script g_script;

// Registers the three annotators once for the suite. Their callbacks capture nothing that outlives
// a call and read g_script each time, so a test changes their behaviour by writing to g_script,
// without installing again.
void install_annotators() {
  scenetrack::MemoryAnnotator detector;
  // A plate filling each vehicle's cut.
  detector.process = [](const qvon_t* request, qvon_t** response) -> int32_t {
    *response = respond(request, [](const qvon_t* t, qvon_t* targets) {
      const quorvex_frame_t* f = frame_of(t);
      if (!f) return;
      g_script.plate_formats.push_back(f->pixel_format);
      qvon_t* plate = qvon_create_object();
      copy_member(plate, t, "id");
      copy_member(plate, t, "image_id");
      copy_member(plate, t, "image");
      // For the 100 x 80 cut of Plates::read this is {0, 0, 100, 80}, which the long-text test
      // expects back as corner points.
      int32_t box[4] = {0, 0, f->width, f->height};
      qvon_add_item_to_object(plate, "roi", qvon_create_ext_object(kAreaExt, box));
      qvon_add_item_to_array(targets, plate);
    });
    return 0;
  };
  scenetrack::MemoryAnnotator recogniser;
  recogniser.process = [](const qvon_t* request, qvon_t** response) -> int32_t {
    *response = respond(request, [](const qvon_t* t, qvon_t* targets) {
      // Leaves "targets" empty while the annotator still returns 0, so the failure has to be
      // noticed from the answer's content.
      if (g_script.drop_texts) return;
      qvon_t* a = qvon_create_object();
      copy_member(a, t, "image_id");
      qvon_t* line = qvon_create_object();
      qvon_add_item_to_object(line, "content", qvon_create_string(g_script.plate_text.c_str()));
      // 0.75 has an exact binary form, so going from double to float costs nothing.
      qvon_add_item_to_object(line, "score", qvon_create_double(0.75));
      qvon_t* lines = qvon_create_array();
      qvon_add_item_to_array(lines, line);
      qvon_add_item_to_object(a, "textline", lines);
      qvon_add_item_to_array(targets, a);
    });
    return 0;
  };
  scenetrack::MemoryAnnotator feature;
  feature.process = [](const qvon_t* request, qvon_t** response) -> int32_t {
    Script::Features next;
    next.vectors = {{1, 2, 3, 4}};
    // One script entry is used up per call, not per target: each target of a request gets the same
    // vectors. The entry is copied out before the pop destroys it.
    if (!g_script.features.empty()) {
      next = g_script.features.front();
      g_script.features.pop_front();
    }
    *response = respond(request, [&](const qvon_t* t, qvon_t* targets) {
      // Every vector becomes an answer of its own under the same id, which is how a case produces
      // two features, or none, for one face.
      for (const std::vector<float>& v : next.vectors) {
        qvon_t* a = qvon_create_object();
        copy_member(a, t, "id");
        copy_member(a, t, "label");
        quorvex_feature_t* f = quorvex_feature_alloc(int32_t(v.size()));
        for (size_t i = 0; i < v.size(); ++i) f->data[i] = v[i];
        qvon_add_item_to_object(a, "feature", qvon_create_ext_object(kFeatureExt, f));
        quorvex_feature_free(&f);
        qvon_add_item_to_array(targets, a);
      }
    });
    return next.status;
  };
  ASSERT_TRUE(scenetrack::install_memory_annotator("tovar", detector));
  ASSERT_TRUE(scenetrack::install_memory_annotator("textrecognition", recogniser));
  ASSERT_TRUE(scenetrack::install_memory_annotator("feature", feature));
}

class VistraScripted : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed assertion returns from here, so nothing is installed when initialisation fails.
    ASSERT_EQ(vistra::sdk_init(), 0);
    install_annotators();
  }
  // Replaces the whole script, so a changed text, a set drop_texts or unused features cannot reach
  // the next test.
  void SetUp() override { g_script = Script(); }
};

// Owns a car-plate handle and the result of its latest read. The destructor releases the result
// before the handle.
struct Plates {
  vistra_carplate_t* h = nullptr;
  vistra_plate_result_t* r = nullptr;
  int32_t n = 0;
  Plates() {
    EXPECT_EQ(vistra_carplate_create(
                  kit_config(R"("tovar": "m", "tessor": "m", "textdetection": "m", "textrecognition": "m")").c_str(), &h),
              0);
  }
  ~Plates() {
    vistra_carplate_release_result(r, n);
    vistra_carplate_destroy(h);
  }
  int read(const vistra_image_t* image) {
    // Right and bottom edges are inclusive: 119 - 20 + 1 = 100 wide and 89 - 10 + 1 = 80 high.
    const int32_t rects[1][4] = {{20, 10, 119, 89}};
    vistra_carplate_release_result(r, n);
    // Cleared so that a detect call that fails without writing its outputs cannot leave a released
    // pointer for the destructor to release again.
    r = nullptr;
    n = 0;
    return vistra_carplate_detect(h, image, rects, 1, &r, &n);
  }
};

// GREY and BGRA pictures must reach the detector as BGR, while BGR, NV12 and NV21 keep their
// format. The cases hold raw pointers, so the images above them must outlive the loop.
TEST_F(VistraScripted, PlateModelsGetBgrOrYuvPictures) {
  Image scene = grey(200, 120);
  Image bgra = converted(scene.get(), VISTRA_PIXEL_BGRA), bgr = converted(scene.get(), VISTRA_PIXEL_BGR);
  Image nv12 = yuv(scene.get(), VISTRA_PIXEL_NV12), nv21 = yuv(scene.get(), VISTRA_PIXEL_NV21);
  struct Case {
    const char* what;
    const vistra_image_t* image;
    int32_t seen;
  } cases[] = {
      {"GREY", scene.get(), VISTRA_PIXEL_BGR}, {"BGRA", bgra.get(), VISTRA_PIXEL_BGR},
      {"BGR", bgr.get(), VISTRA_PIXEL_BGR},    {"NV12", nv12.get(), VISTRA_PIXEL_NV12},
      {"NV21", nv21.get(), VISTRA_PIXEL_NV21},
  };
  Plates plates;
  for (const Case& c : cases) {
    g_script.plate_formats.clear();
    EXPECT_EQ(plates.read(c.image), 0) << c.what;
    // Comparing with a one-element list also proves that the detector saw exactly one cut for the
    // one rectangle.
    EXPECT_EQ(g_script.plate_formats, std::vector<uint32_t>{vistra::pixel_format_of(c.seen)}) << c.what;
  }
}

TEST_F(VistraScripted, LongPlateTextsComeBackCutAndFailedChainsGiveNothing) {
  Image scene = grey(200, 120);
  Plates plates;
  g_script.plate_text = std::string(40, 'K');
  ASSERT_EQ(plates.read(scene.get()), 0);
  ASSERT_EQ(plates.n, 1);
  ASSERT_EQ(plates.r[0].count, 1);
  // Of 40 characters 31 come back. Building a string from the field reads up to its terminator, so
  // this also checks that the cut text is terminated.
  EXPECT_EQ(std::string(plates.r[0].plates[0].text), std::string(31, 'K'));
  EXPECT_FLOAT_EQ(plates.r[0].plates[0].score, 0.75f);
  // The plate fills the vehicle's 100 x 80 cut.
  const float* k = plates.r[0].plates[0].key_points;
  // Four x, y pairs, from the top left corner round by the top right, bottom right and bottom
  // left.
  EXPECT_EQ(std::vector<float>(k, k + 8), (std::vector<float>{0, 0, 100, 0, 100, 80, 0, 80}));

  // A recogniser that answers no text lines for the plates breaks the chain.
  g_script.drop_texts = true;
  vistra_plate_result_t* r = reinterpret_cast<vistra_plate_result_t*>(&plates);  // must be overwritten
  // Starts away from zero, so the check below shows that the failing call resets the count.
  // Plates::read would hide this, as it clears both outputs first.
  int32_t n = 5;
  const int32_t rects[1][4] = {{20, 10, 119, 89}};
  EXPECT_EQ(vistra_carplate_detect(plates.h, scene.get(), rects, 1, &r, &n), -4);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(n, 0);
}

struct Extractor {
  vistra_verifier_t* h = nullptr;
  Extractor() { EXPECT_EQ(vistra_verifier_create(kit_config(R"("face_feature": "m")").c_str(), &h), 0); }
  ~Extractor() { vistra_verifier_destroy(h); }
};

// An answer must hold exactly one feature of non-zero length, otherwise the call gives -4. A
// non-zero model status comes through unchanged, as the 7 shows, even beside a usable vector.
TEST_F(VistraScripted, FeatureAnswersOtherThanOneUsableFeatureAreRefused) {
  Extractor extractor;
  Image image = converted(grey(200, 150).get(), VISTRA_PIXEL_BGR);
  const std::vector<float> points = face_points(21, 60, 40);
  struct Case {
    const char* what;
    Script::Features answer;
    int rc;
  } cases[] = {
      {"two features", {0, {{1, 0}, {0, 1}}}, -4},
      {"none", {0, {}}, -4},
      {"a zero vector", {0, {{0, 0, 0, 0}}}, -4},
      {"the model's status", {7, {{1, 2, 3, 4}}}, 7},
      {"one", {0, {{3, 4}}}, 0},
  };
  for (const Case& c : cases) {
    g_script.features = {c.answer};
    vistra_feature_t* f = nullptr;
    EXPECT_EQ(vistra_verifier_verify_by_keypoint(extractor.h, image.get(), points.data(), 21, &f), c.rc) << c.what;
    EXPECT_EQ(f != nullptr, c.rc == 0) << c.what;
    // Only the last case gets here: (3, 4) has length 5 and comes back as (0.6, 0.8).
    if (f) expect_near(values(f), {0.6f, 0.8f}, c.what);
    vistra_verifier_release_result(f);
  }
}

TEST_F(VistraScripted, MergingNeedsFeaturesOfOneDimension) {
  Extractor extractor;
  Image image = converted(grey(200, 150).get(), VISTRA_PIXEL_BGR);
  const std::vector<float> points = face_points(21, 60, 40);
  // The same picture and points serve three times, so the merged features differ only through the
  // script, whose entries are taken in call order.
  const vistra_image_t* images[3] = {image.get(), image.get(), image.get()};
  const float* sets[3] = {points.data(), points.data(), points.data()};
  struct Case {
    const char* what;
    std::deque<Script::Features> answers;
    int rc;
    // Left empty for failing cases, where no feature is compared. In the last case the raw sum
    // would be (43, -16), with a negative second part, while the expected direction has both parts
    // positive.
    std::vector<float> merged;
  } cases[] = {
      {"a longer second feature", {{0, {{1, 0}}}, {0, {{0, 1, 5}}}, {0, {{1, 0}}}}, -4, {}},
      {"a shorter third feature", {{0, {{1, 0, 0}}}, {0, {{0, 1, 0}}}, {0, {{1, 1}}}}, -4, {}},
      {"a failing second image", {{0, {{1, 0}}}, {9, {{1, 0}}}, {0, {{1, 0}}}}, 9, {}},
      // Each feature at unit length first: (0.6, 0.8) + (0, 1) + (0.8, -0.6); summed raw they would point
      // elsewhere.
      {"unit features summed", {{0, {{3, 4}}}, {0, {{0, 10}}}, {0, {{40, -30}}}}, 0, unit({1.4f, 1.2f})},
  };
  for (const Case& c : cases) {
    // Assigned rather than appended, because a merge that stops at an early failure may leave
    // later answers in the queue.
    g_script.features = c.answers;
    vistra_feature_t* f = nullptr;
    EXPECT_EQ(vistra_verifier_verify_merge(extractor.h, images, 3, sets, 21, &f), c.rc) << c.what;
    EXPECT_EQ(f != nullptr, c.rc == 0) << c.what;
    if (f) expect_near(values(f), c.merged, c.what);
    vistra_verifier_release_result(f);
  }
}

}  // namespace
