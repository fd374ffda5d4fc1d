// Requests through the SDK's annotator dispatch: synthetic frames inside the request document answered with
// the boxes of every synthetic face, and the request checks of the process operation itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "detector_instance.h"
#include "filter_stage.h"
#include "mkmodel.h"
#include "quorvex_annotator.h"
#include "quorvex_env.h"
#include "quorvex_frame.h"
#include "quorvex_init.h"
#include "quorvex_log.h"
#include "quorvex_plugin.h"
#include "quorvex_status.h"
#include "qvon.h"
#include "request_processing.h"
#include "single_stage.h"
#include "synthframes.h"
#include "test_scenes.h"

namespace fs = std::filesystem;

namespace {

// Global because the log callback is a plain function with no argument for caller state. Lines
// pile up until cleared, so a test clears the list before each step whose log it compares.
std::vector<std::string> g_lines;
int capture(quorvex_log_meta_t meta, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof(text), format, args);
  // Lines of other modules are dropped, so the comparisons see the plug-in's messages alone, each
  // with its level in front, as in "4:text". Text beyond 511 characters is cut.
  if (std::string(meta.module) == "drovak") g_lines.push_back(std::to_string(meta.level) + ":" + text);
  return 0;
}

// {"id": id, "targets": [{"image": frame, "image_id": 10 + i} ...]}; the document holds its own references.
qvon_t* request_for(const std::vector<quorvex_frame_t*>& frames, int64_t id) {
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(id));
  qvon_t* targets = qvon_create_array();
  for (size_t i = 0; i < frames.size(); ++i) {
    qvon_t* t = qvon_create_object();
    qvon_add_item_to_object(t, "image", qvon_create_ext_object(4, frames[i]));
    // The offset of 10 keeps the id distinct from the position; targets_of subtracts it to find
    // the frame a target belongs to.
    qvon_add_item_to_object(t, "image_id", qvon_create_int(static_cast<int64_t>(10 + i)));
    qvon_add_item_to_array(targets, t);
  }
  qvon_add_item_to_object(request, "targets", targets);
  // The caller deletes the document with qvon_deep_delete and, apart from that, still frees its
  // own frames.
  return request;
}

// One answered target, reduced to what the tests compare; roi is in the pixels of the request's
// frame.
struct Found {
  int32_t image_id;
  synthframes::Box roi;
  double confidence;
};

// Checks the form of each target while collecting it, so every test that reads a response also
// checks the member names, the label and the image reference. The frames must be those given to
// request_for, in the same order.
std::vector<Found> targets_of(const qvon_t* response, const std::vector<quorvex_frame_t*>& frames) {
  std::vector<Found> out;
  const qvon_t* targets = qvon_get_object_item(response, "targets");
  EXPECT_TRUE(qvon_is_array(targets));
  for (const qvon_t* t = qvon_child(targets); t; t = qvon_next(t)) {
    std::vector<std::string> keys;
    for (const qvon_t* m = qvon_child(t); m; m = qvon_next(m)) keys.push_back(qvon_key(m));
    // An exact comparison, order included: a missing, added or moved member fails.
    EXPECT_EQ(keys, (std::vector<std::string>{"confidence", "id", "image", "image_id", "label", "roi"}));
    EXPECT_EQ(qvon_get_int(qvon_get_object_item(t, "label")), mkmodel::kFaceLabel);
    const int32_t image_id = static_cast<int32_t>(qvon_get_int(qvon_get_object_item(t, "image_id")));
    void* frame = nullptr;
    EXPECT_EQ(qvon_get_ext_data(qvon_get_object_item(t, "image"), &frame), 0);
    // A reference to the request's own pixels, not to the converted copy.
    EXPECT_EQ(frame ? static_cast<quorvex_frame_t*>(frame)->planes[0] : nullptr, frames.at(static_cast<size_t>(image_id - 10))->planes[0]);
    // The coordinates are read from this array after the call, so roi_data is pointed at it
    // beforehand; the frame pointer above starts as null instead and is taken from what the call
    // stores.
    int32_t roi[4] = {};
    void* roi_data = roi;
    EXPECT_EQ(qvon_get_ext_data(qvon_get_object_item(t, "roi"), &roi_data), 0);
    out.push_back({image_id, {roi[0], roi[1], roi[2], roi[3]}, qvon_get_double(qvon_get_object_item(t, "confidence"))});
  }
  return out;
}

// Gives each test a freshly written single-stage model and an annotator opened on it. The SDK has
// to be initialised before the annotator is opened, and teardown runs the other way round: close,
// deinitialise, then remove the files.
class Process : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(quorvex_init("drovak-process"), 0);  // with the built-in extension types
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    dir = fs::temp_directory_path() / ("drovak_process_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string error;
    const std::string path = (dir / "single.zip").string();
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(mkmodel::write_container(mkmodel::build(mkmodel::Variant::Single), mkmodel::Format::Zip, path, &error))
        << error;
    annotator = quorvex_annotator_open("drovak", ("{\"model\": \"" + path + "\", \"max_batch_size\": 1}").c_str());
    ASSERT_NE(annotator, nullptr);
  }
  void TearDown() override {
    // Closes whatever the member holds at that moment, which lets a test swap in an annotator of
    // its own.
    quorvex_annotator_close(&annotator);
    quorvex_deinit();
    fs::remove_all(dir);
  }
  quorvex_annotator_t* annotator = nullptr;
  fs::path dir;
};

}  // namespace

TEST_F(Process, EverySyntheticFaceIsAnsweredOnceAndNothingElse) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    const synthframes::SceneSpec spec = drovak_test::mixed_spec(seed);
    const auto scene = synthframes::generate(spec);
    // The second frame comes from the same seed with faces, body, cup and bar removed. It is sent
    // as image id 11, so any box that does not carry id 10 is a false detection.
    synthframes::SceneSpec cold_spec = spec;
    cold_spec.faces = 0;
    cold_spec.body = cold_spec.cup = cold_spec.bar = false;
    std::vector<quorvex_frame_t*> frames{drovak_test::grey_frame(scene), drovak_test::grey_frame(synthframes::generate(cold_spec))};
    qvon_t* request = request_for(frames, 40 + seed);
    qvon_t* response = nullptr;
    ASSERT_EQ(quorvex_annotator_process(annotator, request, &response), 0);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(qvon_get_int(qvon_get_object_item(response, "id")), 40 + seed);
    EXPECT_EQ(qvon_array_size(qvon_get_object_item(response, "failures")), 0);
    const auto faces = scene.faces();
    // Counts the boxes that overlap each face by at least half. Demanding exactly 1 catches a
    // missed face (0) as well as a face reported twice (2), while matched catches boxes that lie
    // on no face.
    std::vector<int> hits(faces.size(), 0);
    for (const Found& f : targets_of(response, frames)) {
      EXPECT_EQ(f.image_id, 10) << "a box on the cold frame";
      EXPECT_GT(f.confidence, 0.0);
      bool matched = false;
      for (size_t i = 0; i < faces.size(); ++i) {
        if (synthframes::iou(f.roi, faces[i]) >= 0.5) {
          ++hits[i];
          matched = true;
        }
      }
      EXPECT_TRUE(matched) << "stray box " << f.roi.x << "," << f.roi.y << " " << f.roi.width << "x" << f.roi.height;
    }
    for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(hits[i], 1) << "face " << i;
    qvon_deep_delete(&response);
    qvon_deep_delete(&request);
    // The loop variable is a reference to the pointer because the free function takes the
    // pointer's address.
    for (auto*& f : frames) quorvex_frame_free(&f);
  }
}

// Checks the dispatch leaves to the plug-in: targets without a frame, requests without targets, null arguments.
TEST_F(Process, TargetsWithoutAFrameAreFailuresAndNothingIsLost) {
  // Calls the plug-in's operation directly, going round the SDK's dispatch, so that its own checks
  // are the ones that answer.
  const auto* ops = static_cast<const quorvex_annotator_ops_t*>(annotator->plugin->ops);
  quorvex_log_callback_t previous = nullptr;
  quorvex_log_set_level(0);
  quorvex_log_set_callback(capture, &previous);
  g_lines.clear();
  // The four targets part two kinds of error. An "image" that is there but is no frame (ids 7 and
  // 9) becomes an entry in "failures"; a missing "image" or "image_id" yields only a log line. The
  // request has no id, so the answer carries 0, and the call as a whole still succeeds.
  qvon_t* request = qvon_parse(
      R"({"targets": [{"image": 5, "image_id": 7}, {"image_id": 8}, {"image": 1}, {"image": "x", "image_id": 9}]})");
  qvon_t* response = nullptr;
  ASSERT_EQ(ops->process(annotator->handle, request, &response), 0);
  char* text = qvon_print(response, 0);
  EXPECT_STREQ(text, R"({"id":0,"failures":[{"image_id":7,"msg":"invalid image"},{"image_id":9,"msg":"invalid image"}],"targets":[]})");
  qvon_free_string(&text);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"4:targets dose not have image.\n", "4:targets dose not have image id.\n"}));
  qvon_deep_delete(&response);
  qvon_deep_delete(&request);

  g_lines.clear();
  // "targets" that is not an array is no error of the call either: one log line, both lists empty,
  // and the id still echoed.
  request = qvon_parse(R"({"id": 3, "targets": 1})");
  ASSERT_EQ(ops->process(annotator->handle, request, &response), 0);
  text = qvon_print(response, 0);
  EXPECT_STREQ(text, R"({"id":3,"failures":[],"targets":[]})");
  qvon_free_string(&text);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"4:targets type should be array.\n"}));
  qvon_deep_delete(&response);
  // Restored before the remaining calls, so later log lines no longer reach g_lines.
  quorvex_log_set_callback(previous, nullptr);

  // Each of the three arguments is null in turn while the other two are valid, so each check is
  // shown to work by itself.
  EXPECT_EQ(ops->process(nullptr, request, &response), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(ops->process(annotator->handle, nullptr, &response), QUORVEX_E_NO_OPERATION);
  EXPECT_EQ(ops->process(annotator->handle, request, nullptr), QUORVEX_E_NO_OPERATION);
  qvon_deep_delete(&request);
}

// Faces too small for the first scale pair are found at the second, at twice the size, and answered in the
// frame's own pixels (faces near half the smallest anchor, so the halved boxes still cover them).
TEST_F(Process, SmallFacesAreFoundOnlyAtTheSecondScale) {
  // The handle behind the annotator is the detector instance itself, which lets the test run a
  // single scale pair without a request.
  auto* d = static_cast<drovak::DetectorInstance*>(annotator->handle);
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    synthframes::SceneSpec spec;
    spec.seed = seed;
    spec.faces = 3;
    // Doubled at the second pair, faces of 12 to 14 pixels become 24 to 28 and so reach the
    // smallest anchor's 24.
    spec.min_face = 12;  // half the smallest anchor's side
    spec.max_face = 14;
    const auto scene = synthframes::generate(spec);
    std::vector<quorvex_frame_t*> frames{drovak_test::grey_frame(scene)};
    std::vector<drovak::DetectionBox> first, second;
    float ry = 0, rx = 0;
    // The third argument picks the scale pair. At the first the faces keep too few pixels to be
    // detected.
    drovak::detect_single_stage(d, frames[0], 0, &ry, &rx, &first);
    EXPECT_TRUE(first.empty());
    drovak::detect_single_stage(d, frames[0], 1, &ry, &rx, &second);
    EXPECT_EQ(second.size(), 3u);
    // The ratios lead from the network's input back to the frame: at twice the size, a box 28 wide
    // is 14 wide in the frame.
    EXPECT_FLOAT_EQ(rx, 0.5f);
    EXPECT_FLOAT_EQ(ry, 0.5f);

    qvon_t* request = request_for(frames, 1);
    qvon_t* response = nullptr;
    // The same frame through the whole path: the request has to reach the second pair on its own
    // and map the boxes back, or the overlap with the true faces falls below one half.
    ASSERT_EQ(quorvex_annotator_process(annotator, request, &response), 0);
    const auto faces = scene.faces();
    std::vector<int> hits(faces.size(), 0);
    for (const Found& f : targets_of(response, frames))
      for (size_t i = 0; i < faces.size(); ++i) hits[i] += synthframes::iou(f.roi, faces[i]) >= 0.5;
    for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(hits[i], 1) << "face " << i;
    qvon_deep_delete(&response);
    qvon_deep_delete(&request);
    quorvex_frame_free(&frames[0]);
  }
}


// The filter stage on a real filter network: middling boxes on faces are confirmed, one on a warm bar is
// dropped, a box of high confidence passes unchecked; and a whole request still answers every face.
TEST_F(Process, TheFilterStageDropsAWarmBarAndKeepsTheFaces) {
  // The annotator from SetUp runs the model without a filter, so it is closed and replaced;
  // TearDown then closes the new one.
  quorvex_annotator_close(&annotator);
  std::string error;
  const std::string path = (dir / "filter.zip").string();
  ASSERT_TRUE(mkmodel::write_container(mkmodel::build(mkmodel::Variant::Filter), mkmodel::Format::Zip, path, &error))
      << error;
  annotator = quorvex_annotator_open("drovak", ("{\"model\": \"" + path + "\", \"max_batch_size\": 1}").c_str());
  ASSERT_NE(annotator, nullptr);
  auto* d = static_cast<drovak::DetectorInstance*>(annotator->handle);

  const synthframes::Scene scene = drovak_test::two_faces_and_a_bar();
  const auto frame16 = synthframes::render(scene);
  quorvex_frame_t* frame = drovak_test::grey_frame(frame16);
  // Builds a candidate by hand, in frame pixels, so the filter stage can be tested without relying
  // on what the detector finds.
  auto box = [](int id, int x, int y, int w, int h, float score) {
    drovak::DetectionBox b;
    b.id = id;
    b.label = 1;
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    b.score = score;
    return b;
  };
  // Boxes 0 and 1 have the same score of 0.7, so only the filter network's view of the pixels can
  // part the face from the 120x10 bar. Box 2, at 0.95, is high enough to skip the check.
  const std::vector<std::vector<drovak::DetectionBox>> lists{
      {box(0, 100, 100, 36, 45, 0.7f), box(1, 200, 38, 120, 10, 0.7f), box(2, 250, 150, 24, 30, 0.95f)}};
  const auto out = drovak::filter_boxes(d, lists, {frame});
  ASSERT_EQ(out.size(), 1u);
  std::vector<int32_t> ids;
  for (const auto& b : out[0]) ids.push_back(b.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 0}));  // the unchecked box first, then the confirmed one
  // The id comparison above does not stop the test on failure, so the size is checked before the
  // second element is touched.
  if (out[0].size() == 2) {
    EXPECT_GT(out[0][1].score, 0.6f);  // the filter network's confidence replaces the score
    EXPECT_LT(out[0][1].score, 1.0f);
  }

  // Now the detector supplies the boxes itself, and the filter must neither lose a face nor let a
  // box through that lies on none.
  std::vector<quorvex_frame_t*> frames{frame};
  qvon_t* request = request_for(frames, 2);
  qvon_t* response = nullptr;
  ASSERT_EQ(quorvex_annotator_process(annotator, request, &response), 0);
  const auto faces = frame16.faces();
  std::vector<int> hits(faces.size(), 0);
  for (const Found& f : targets_of(response, frames)) {
    bool matched = false;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (synthframes::iou(f.roi, faces[i]) >= 0.5) {
        ++hits[i];
        matched = true;
      }
    }
    EXPECT_TRUE(matched) << "stray box " << f.roi.x << "," << f.roi.y;
  }
  for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(hits[i], 1) << "face " << i;
  qvon_deep_delete(&response);
  qvon_deep_delete(&request);
  // frames holds only a copy of this pointer, so the frame is freed once, here.
  quorvex_frame_free(&frame);
}

// Mapping back to the frame: ratios applied and truncated, boxes clipped at the right and bottom edges, boxes
// under 8 pixels a side dropped without renumbering the rest.
TEST_F(Process, BoxesAreMappedClippedAndSmallOnesSkipped) {
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 100, 80, nullptr, 0);
  ASSERT_NE(frame, nullptr);
  auto box = [](int x, int y, int w, int h) {
    drovak::DetectionBox b;
    b.label = 1;
    b.x = x;
    b.y = y;
    b.width = w;
    b.height = h;
    b.score = 0.75f;
    return b;
  };
  struct Case {
    float ratio;
    drovak::DetectionBox box;
    std::vector<int32_t> roi;  // empty: not reported
  };
  // Traces: 90 + 20 passes the width of 100, leaving 10; 70 + 20 passes the height of 80, leaving
  // 10. At ratio 1.5, 3 becomes 4.5 and is cut to 4, and 11 becomes 16.5 and is cut to 16. At 0.5,
  // 15 becomes 7.5, cut to 7, which is under 8, so the box is dropped.
  const Case cases[] = {{1.f, box(0, 0, 7, 20), {}},
                        {1.f, box(90, 10, 20, 20), {90, 10, 10, 20}},
                        {1.f, box(10, 70, 20, 20), {10, 70, 20, 10}},
                        {2.f, box(10, 10, 20, 15), {20, 20, 40, 30}},
                        {0.5f, box(10, 10, 15, 15), {}},  // 7 x 7 in the frame
                        {1.5f, box(3, 3, 11, 11), {4, 4, 16, 16}}};
  for (const Case& c : cases) {
    // The first box is large enough to be reported at every ratio used, so the case's own box is
    // always second: the array holds two items if it was kept and one if not.
    std::vector<std::vector<drovak::DetectionBox>> lists{{box(1, 1, 30, 30), c.box}};
    qvon_t* results = qvon_create_array();
    // Both ratios are equal, so these cases say nothing about which of the two belongs to which
    // axis.
    drovak::append_targets(&lists, {5}, {frame}, 1, results, {c.ratio}, {c.ratio});
    ASSERT_EQ(qvon_array_size(results), c.roi.empty() ? 1 : 2);
    if (!c.roi.empty()) {
      const qvon_t* item = qvon_get_array_item(results, 1);
      // The expected id is the box's position in its list; box() sets no id.
      EXPECT_EQ(qvon_get_int(qvon_get_object_item(item, "id")), 1);
      EXPECT_EQ(qvon_get_int(qvon_get_object_item(item, "image_id")), 5);
      EXPECT_DOUBLE_EQ(qvon_get_double(qvon_get_object_item(item, "confidence")), 0.75);
      int32_t roi[4] = {};
      void* data = roi;
      ASSERT_EQ(qvon_get_ext_data(qvon_get_object_item(item, "roi"), &data), 0);
      EXPECT_EQ(std::vector<int32_t>(roi, roi + 4), c.roi) << c.box.x << "," << c.box.y << " x" << c.ratio;
    }
    // The results are deleted after each case, while the one frame serves them all and is freed
    // after the loop.
    qvon_deep_delete(&results);
  }
  quorvex_frame_free(&frame);
}

// A one-channel model takes YUV frames as their grey form: an NV12 frame whose luma is the scene finds its faces.
TEST_F(Process, YuvFramesAreDetectedInTheirGreyForm) {
  synthframes::SceneSpec spec;
  spec.seed = 9;
  spec.faces = 3;
  const auto scene = synthframes::generate(spec);
  const auto grey = synthframes::to_grey8(scene);
  quorvex_frame_t* frame =
      quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_NV12, scene.width, scene.height, nullptr, 0);
  ASSERT_NE(frame, nullptr);
  for (int y = 0; y < scene.height; ++y) {
    // Copied row by row because the frame's stride may be larger than the width, whereas the grey
    // scene is packed without gaps.
    std::memcpy(frame->planes[0] + static_cast<size_t>(y) * frame->strides[0], grey.data() + y * scene.width,
                scene.width);
    // The second NV12 plane has half as many rows, each holding width bytes of interleaved U and
    // V; 128 is neutral chroma, so the picture has no colour.
    if (y < scene.height / 2) std::memset(frame->planes[1] + static_cast<size_t>(y) * frame->strides[1], 128, scene.width);
  }
  std::vector<quorvex_frame_t*> frames{frame};
  qvon_t* request = request_for(frames, 1);
  qvon_t* response = nullptr;
  ASSERT_EQ(quorvex_annotator_process(annotator, request, &response), 0);
  const auto faces = scene.faces();
  std::vector<int> hits(faces.size(), 0);
  for (const Found& f : targets_of(response, frames))
    for (size_t i = 0; i < faces.size(); ++i) hits[i] += synthframes::iou(f.roi, faces[i]) >= 0.5;
  // Exactly one box per face, as for grey frames, shows that the luma reached the network with its
  // rows intact.
  for (size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(hits[i], 1) << "face " << i;
  qvon_deep_delete(&response);
  qvon_deep_delete(&request);
  quorvex_frame_free(&frame);
}
