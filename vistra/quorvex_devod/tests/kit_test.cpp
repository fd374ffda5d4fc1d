// The test annotators the pipeline's suites stand on: answers computed from the request, and every fault
// the configuration can inject.
#include <math.h>
#include <string.h>

#include <array>
#include <chrono>

#include "devod_test_support.h"
#include "utils/qvon_convert.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;

namespace {

// A grey frame with warm rectangles {left, top, width, height, value}.
Frame picture(int w, int h, std::vector<std::array<int, 5>> warm) {
  // Pixel writes go through the stride rather than the width, because a row in memory may be
  // longer than the picture.
  Frame f = Frame::Alloc(0, QUORVEX_PIX_FMT_GRAY, w, h);
  memset(f->planes[0], 0, static_cast<size_t>(w) * h);
  // Nothing clips a rectangle, so it has to lie inside the picture: {30, 2, 5, 4, 255} fills
  // columns 30 to 34 and rows 2 to 5, which fits a 40 x 30 frame. Where two rectangles overlap,
  // the later one wins.
  for (const auto& r : warm)
    for (int y = r[1]; y < r[1] + r[3]; ++y)
      for (int x = r[0]; x < r[0] + r[2]; ++x) f->planes[0][y * f->strides[0] + x] = static_cast<uint8_t>(r[4]);
  return f;
}

// The node comes back raw and unowned, so a test can add an id, label or box to it before passing
// it to request_of. Every target names image 0.
qvon_t* image_target(const Frame& f) {
  qvon_t* t = qvon_create_object();
  qvon_add_item_to_object(t, "image_id", qvon_create_int(0));
  qvon_add_item_to_object(t, "image", frame_to_qvon(f));
  return t;
}

// Keeps the targets in the order given, which is what lets a test match answer 0 to its first
// target. An empty vector still produces a "targets" member holding an empty list.
Qvon::Value request_of(std::vector<qvon_t*> targets) {
  Qvon::Value r(qvon_create_object());
  qvon_add_item_to_object(r.c_qvon(), "id", qvon_create_int(0));
  qvon_t* list = qvon_create_array();
  for (qvon_t* t : targets) qvon_add_item_to_array(list, t);
  qvon_add_item_to_object(r.c_qvon(), "targets", list);
  return r;
}

// Opens a kit plug-in with a "kit" script through the pipeline's own opening.
Annotator open_kit(const std::string& name, const std::string& script = "{}") {
  // The script is pasted in as text, so it has to be complete JSON on its own.
  Qvon::Value doc = qvon_parse_string(devodtest::kit_entry(name, "\"kit\": " + script));
  return open_model_annotator(doc.Ref());
}

// The two regions share no pixel, so they must come back as separate targets with ids counted from
// 0. Confidence is the region's grey value over 255: 255 gives 1.0 and 153 gives 0.6. The label is
// the one set in the script.
TEST(Kit, TheDetectorFindsEveryWarmRegion) {
  Annotator a = open_kit("tovar", R"({"label": 221488})");
  ASSERT_TRUE(a.IsValid());
  Frame f = picture(40, 30, {{30, 2, 5, 4, 255}, {3, 10, 8, 9, 153}});
  Qvon::Value response = a.Process(request_of({image_target(f)}));
  ASSERT_EQ(a.GetLastError(), 0);
  ASSERT_EQ(response.Ref()["targets"].Size(), 2);
  const detect_result_t first = target_to_detect(response.Ref()["targets"][0]);
  const detect_result_t second = target_to_detect(response.Ref()["targets"][1]);
  EXPECT_EQ(first.id, 0u);
  EXPECT_EQ(first.left, 30);
  EXPECT_EQ(first.width, 5);
  EXPECT_FLOAT_EQ(first.confidence, 1.0f);
  EXPECT_EQ(first.label, kLabelBody);
  EXPECT_EQ(second.id, 1u);
  EXPECT_EQ(second.top, 10);
  EXPECT_EQ(second.height, 9);
  EXPECT_FLOAT_EQ(second.confidence, 0.6f);
}

// Each row opens the same plug-in with a single fault, so a difference in the answer can come only
// from that fault. A non-zero status does not suppress the answer: the first row expects both
// status 7 and a full target, with confidence 200 / 255. The other rows damage the answer while
// the status stays 0, so a caller cannot rely on the status alone.
TEST(Kit, FaultsComeFromTheConfiguration) {
  Frame f = picture(16, 16, {{2, 2, 4, 4, 200}});
  struct Case {
    const char* script;
    int status;
    const char* response;  // compact JSON with the frame member left out, or "" for none
  } cases[] = {
      {R"({"status": 7})", 7, R"({"id":0,"targets":[{"confidence":0.78431372549019607,"id":0,"image_id":0,"label":37017,"roi":{"left":2,"top":2,"width":4,"height":4,"#qvon_code":"RCT"}}]})"},
      {R"({"drop_targets": true})", 0, R"({"id":0})"},
      {R"({"drop_id": true})", 0, ""},
      {R"({"targets_type": true})", 0, R"({"id":0,"targets":"not a list"})"},
      {R"({"wrong_types": true})", 0, R"({"id":0,"targets":[{"image_id":0,"id":"wrong","label":"wrong","confidence":"wrong","roi":7}]})"},
  };
  for (const Case& c : cases) {
    Annotator a = open_kit("drovak", c.script);
    ASSERT_TRUE(a.IsValid()) << c.script;
    Qvon::Value response = a.Process(request_of({image_target(f)}));
    EXPECT_EQ(a.GetLastError(), c.status) << c.script;
    // Comparing the printed text also pins the order of the members and catches any that should
    // not be there.
    EXPECT_EQ(qvon_print_string(response.Ref()), c.response) << c.script;
  }
  // NaN is kept out of the table because JSON text has no form for it. The fallback of 0 makes a
  // missing confidence fail the check too.
  Annotator nan = open_kit("drovak", R"({"nan": true})");
  Qvon::Value response = nan.Process(request_of({image_target(f)}));
  EXPECT_TRUE(isnan(qvon_get_double_or(response.Ref()["targets"][0]["confidence"], 0)));
  EXPECT_FALSE(open_kit("drovak", R"({"open_fail": true})").IsValid());

  Annotator slow = open_kit("drovak", R"({"delay_ms": 60})");
  // Only the lower bound is checked, so a busy machine cannot fail the test, and the steady clock
  // is not moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  slow.Process(request_of({image_target(f)}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  // Startup reports its result through GetLastError, as Process does. The delay script sets no
  // startup status, so 0 is expected here and -3 from the plug-in scripted to refuse.
  slow.Startup(request_of({}));
  EXPECT_EQ(slow.GetLastError(), 0);
  Annotator refusing = open_kit("drovak", R"({"startup": -3})");
  refusing.Startup(request_of({}));
  EXPECT_EQ(refusing.GetLastError(), -3);
  // The text is searched rather than compared whole, since several annotators opened above share
  // this plug-in name.
  const std::string log = devodtest::kit_log("drovak");
  EXPECT_NE(log.find("drovak startup {\"id\":0,\"targets\":[]}\n"), std::string::npos) << log;
}

// The warm square covers columns 12 to 17 and rows 6 to 11. The old box, columns 10 to 15 and rows
// 5 to 10, overlaps it and must move onto it; the far box, starting at column 30, touches nothing
// warm.
TEST(Kit, TrackersFollowTheirTargetsIntoTheNextFrame) {
  Frame moved = picture(40, 30, {{12, 6, 6, 6, 230}});
  int32_t old_roi[4] = {10, 5, 6, 6}, far_roi[4] = {30, 20, 4, 4};
  auto pelmora_target = [&](int32_t* roi, int id) {
    qvon_t* t = image_target(moved);
    qvon_add_item_to_object(t, "id", qvon_create_int(id));
    qvon_add_item_to_object(t, "label", qvon_create_int(kLabelFace));
    qvon_add_item_to_object(t, "roi", qvon_create_ext_object(kQvonArea, roi));
    qvon_add_item_to_object(t, "option", qvon_create_int(2));
    return t;
  };
  Annotator pelmora = open_kit("pelmora");
  Qvon::Value answer = pelmora.Process(request_of({pelmora_target(old_roi, 4), pelmora_target(far_roi, 5)}));
  ASSERT_EQ(answer.Ref()["targets"].Size(), 2);
  // A target that finds nothing keeps its place in the answer with its old box and confidence 0,
  // so the list stays as long as the request.
  const detect_result_t kept = target_to_detect(answer.Ref()["targets"][0]);
  const detect_result_t lost = target_to_detect(answer.Ref()["targets"][1]);
  EXPECT_EQ(kept.id, 4u);
  EXPECT_EQ(kept.left, 12);
  EXPECT_FLOAT_EQ(kept.confidence, 230.0f / 255.0f);
  EXPECT_EQ(lost.left, 30);
  EXPECT_FLOAT_EQ(lost.confidence, 0.0f);
  // The option and the image must be carried into the answer as well.
  EXPECT_EQ(qvon_get_int_or(answer.Ref()["targets"][0]["option"], 0), 2);
  EXPECT_TRUE(qvon_ref_to_frame(answer.Ref()["targets"][0]["image"]).IsValid());

  // This tracker keeps state between calls: Startup gives it the id and the box, and Process then
  // sends only the new image. Id 8 in the answer can therefore come only from the earlier Startup,
  // which has to run first.
  Annotator zundar = open_kit("zundar");
  qvon_t* start = qvon_create_object();
  qvon_add_item_to_object(start, "id", qvon_create_int(8));
  qvon_add_item_to_object(start, "label", qvon_create_int(kLabelFace));
  qvon_add_item_to_object(start, "roi", qvon_create_ext_object(kQvonArea, old_roi));
  zundar.Startup(request_of({start}));
  ASSERT_EQ(zundar.GetLastError(), 0);
  Qvon::Value followed = zundar.Process(request_of({image_target(moved)}));
  ASSERT_EQ(followed.Ref()["targets"].Size(), 1);
  const detect_result_t z = target_to_detect(followed.Ref()["targets"][0]);
  EXPECT_EQ(z.id, 8u);
  EXPECT_EQ(z.left, 12);
  EXPECT_EQ(z.top, 6);
}

// With four bins over the grey range, the two rows at 255 put 2 x 8 = 16 pixels in the last bin
// and the remaining 48 black pixels in the first. The values are plain counts, not shares.
TEST(Kit, TheFeatureAnnotatorAnswersAHistogramOfEachImage) {
  Annotator a = open_kit("feature", R"({"dim": 4})");
  Frame f = picture(8, 8, {{0, 0, 8, 2, 255}});
  qvon_t* t = image_target(f);
  qvon_add_item_to_object(t, "id", qvon_create_int(3));
  Qvon::Value response = a.Process(request_of({t}));
  ASSERT_EQ(response.Ref()["targets"].Size(), 1);
  Feature feature = qvon_to_feature(response.Ref()["targets"][0]["feature"].item);
  ASSERT_TRUE(feature.IsValid());
  ASSERT_EQ(feature->dimension, 4);
  EXPECT_FLOAT_EQ(feature->data[0], 48.0f);
  EXPECT_FLOAT_EQ(feature->data[3], 16.0f);
  // The fallback of -1 tells a lost id from a wrong one.
  EXPECT_EQ(qvon_get_int_or(response.Ref()["targets"][0]["id"], -1), 3);
}

}  // namespace
