// The plate chain over its four annotators, end to end (the recogniser reads back the rectified plate's
// size), its count checks and texts, and the rectification with its perspective transform.
#include <math.h>

#include "modules_support.h"
#include "api/devod_api_c.h"
#include "modules/carplate/carplate.h"
#include "modules/carplate/plate_rectify.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"

namespace {

using namespace antest;

std::string config(const std::string& points_kit = "{}", const std::string& text_kit = "{}",
                   const std::string& recog = "", const std::string& detect_kit = "{}") {
  return R"({"modules": {"carplate": {"carplate_detection": "pd", "carplate_keypoint": "pk",
                                       "text_detection": "td", "text_recognition": "tr"}},
             "models": {"pd": )" +
         entry("an_plate_detect", detect_kit) + R"(, "pk": )" + entry("an_plate_points", points_kit) +
         R"(, "td": )" + entry("an_text_detect") + R"(, "tr": )" +
         (recog.empty() ? entry("an_text_recog", text_kit) : recog) + "}}";
}

// Vehicle 11 holds a bright plate of 50 x 15 (corners 50 + 50 wide, 15 + 15 high: rectified to 110 x 34);
// vehicle 12 holds none; the face takes no part.
struct Scene {
  Frame frame = devodtest::gray_frame(200, 120);
  Quorvex::DB::vector<detect_result_t> targets =
      boxes({box(11, kLabelVehicle, 20, 10, 100, 80), box(3, kLabelFace, 0, 0, 10, 10),
             box(12, kLabelVehicle, 130, 10, 60, 60)});
  Scene() { devodtest::paint(frame, 40, 40, 50, 15, 220); }
};

TEST(Carplate, TheChainReadsEveryVehiclesPlatesInInputOrder) {
  struct Case {
    const char* detect_kit;
    const char* text_kit;
    size_t plates;
    const char* text;
    float score;
  } cases[] = {
      {"{}", "{}", 1, "110x34", 0.9f},
      // Two lines: the texts joined, the lower score.
      {"{}", R"({"lines": 2})", 1, "110x34-2", 0.8f},
      {R"({"plates": 2})", "{}", 2, "110x34", 0.9f},
  };
  for (const Case& c : cases) {
    auto h = handle(config("{}", c.text_kit, "", c.detect_kit), "carplate");
    Scene scene;
    Quorvex::DB::vector<carplate_result_t> out;
    ASSERT_EQ(h->Carplate(scene.frame, scene.targets, &out), 0) << c.text_kit;
    ASSERT_EQ(out.count, 2u);
    EXPECT_EQ(out[0].id, 11u);
    EXPECT_EQ(out[1].id, 12u);
    EXPECT_EQ(out[1].label, kLabelVehicle);
    EXPECT_EQ(out[1].plates.count, 0u) << "a vehicle without a plate keeps its record";
    ASSERT_EQ(out[0].plates.count, c.plates);
    for (const plate_t& p : out[0].plates) {
      EXPECT_STREQ(p.text, c.text);
      EXPECT_FLOAT_EQ(p.score, c.score);
      // The corners in the vehicle's crop, clockwise from top-left.
      EXPECT_EQ(std::vector<float>(p.points, p.points + 8), (std::vector<float>{20, 30, 70, 30, 70, 45, 20, 45}));
    }
  }
}

// On 4:2:0 frames a vehicle whose box starts at an odd column is cut from that column: the plate's corners in
// its crop are where they are in the picture, less the box's corner.
TEST(Carplate, VehiclesAtOddColumnsOfYuvFramesAreCutWhereTheyAre) {
  for (uint32_t format : {QUORVEX_PIX_FMT_NV12, QUORVEX_PIX_FMT_NV21, QUORVEX_PIX_FMT_YU12}) {
    for (int32_t left : {21, 19}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", vehicle at column " << left);
      Frame frame = Frame::Alloc(QUORVEX_MEM_HOST, format, 200, 120);
      quorvex_frame_reset(frame.get(), 0);
      devodtest::paint(frame, 40, 40, 50, 15, 220);  // the luma plane only
      auto targets = boxes({box(11, kLabelVehicle, left, 11, 99, 79)});
      auto h = handle(config(), "carplate");
      Quorvex::DB::vector<carplate_result_t> out;
      ASSERT_EQ(h->Carplate(frame, targets, &out), 0);
      ASSERT_EQ(out.count, 1u);
      ASSERT_EQ(out[0].plates.count, 1u);
      const float x0 = float(40 - left), x1 = x0 + 50, y0 = 29, y1 = 44;
      EXPECT_EQ(std::vector<float>(out[0].plates[0].points, out[0].plates[0].points + 8),
                (std::vector<float>{x0, y0, x1, y0, x1, y1, x0, y1}));
    }
  }
}

TEST(Carplate, CountMismatchesEndTheCallAndOtherCasesPassThrough) {
  Scene scene;
  struct Case {
    std::string config;
    int status;
    const char* log;
  } cases[] = {
      {config(R"({"count_delta": -1})"), 75, "tessor process out contain diff targets number with input"},
      {config(R"({"drop_targets": true})"), 75, "keyPoint(det_out, keypoint_out)"},
      {R"({"modules": {"carplate": {"carplate_detection": "pd", "carplate_keypoint": "pk", "text_detection": "td",
           "text_recognition": "tr"}}, "models": {"pd": )" + entry("an_plate_detect") + R"(, "pk": )" +
           entry("an_plate_points") + R"(, "td": )" + entry("an_text_detect", R"({"count_delta": -1})") +
           R"(, "tr": )" + entry("an_text_recog") + "}}",
       75, "error output in textdetection! 0 vs 1"},
      {config("{}", R"({"count_delta": 1})"), 75, "textrecognition process out contain diff targets number"},
  };
  for (const Case& c : cases) {
    auto h = handle(c.config, "carplate");
    Quorvex::DB::vector<carplate_result_t> out;
    out.push_back(carplate_result_t());
    devodtest::log_text().clear();
    EXPECT_EQ(h->Carplate(scene.frame, scene.targets, &out), c.status) << c.log;
    EXPECT_EQ(out.count, 0u) << c.log;
    EXPECT_NE(devodtest::log_text().find(c.log), std::string::npos) << c.log;
  }
  // A failing plate detector is not an error: the vehicles come back without plates.
  auto h = handle(config("{}", "{}", "", R"({"status": 4})"), "carplate");
  Quorvex::DB::vector<carplate_result_t> out;
  ASSERT_EQ(h->Carplate(scene.frame, scene.targets, &out), 0);
  // Without vehicles nothing is asked.
  calls("an_plate_detect");
  ASSERT_EQ(h->Carplate(scene.frame, boxes({box(3, kLabelFace, 0, 0, 10, 10)}), &out), 0);
  EXPECT_EQ(out.count, 0u);
  EXPECT_EQ(calls("an_plate_detect"), 0);
  EXPECT_EQ(h->Carplate(Frame(), scene.targets, &out), -1);
  EXPECT_EQ(h->Carplate(scene.frame, scene.targets, nullptr), -1);
  // A vehicle box more than twice the frame's size is not cut: that vehicle gets no plate, the others do.
  auto targets = scene.targets;
  targets[2] = box(12, kLabelVehicle, 0, 0, 401, 60);
  devodtest::log_text().clear();
  auto fine = handle(config(), "carplate");
  ASSERT_EQ(fine->Carplate(scene.frame, targets, &out), 0);
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(out[0].plates.count, 1u);
  EXPECT_EQ(out[1].plates.count, 0u);
  EXPECT_NE(devodtest::log_text().find("[car plate] input frame is NOT valid!"), std::string::npos);
  // A plate naming no vehicle of the call is left out with a warning.
  auto stray = handle(config(R"({"vehicle_offset": 5})"), "carplate");
  devodtest::log_text().clear();
  ASSERT_EQ(stray->Carplate(scene.frame, scene.targets, &out), 0);
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(out[0].plates.count + out[1].plates.count, 0u);
  EXPECT_NE(devodtest::log_text().find("names no vehicle"), std::string::npos);
}

TEST(Carplate, LongTextsAreCutAtACharacterBoundary) {
  auto s = devodtest::install_scripted("an_recog_script");
  devodtest::Scripted::Answer a;
  // 40 bytes in all: 29 ASCII, then three-byte characters from byte 29 on.
  a.json = R"({"id": 0, "targets": [{"image_id": 0, "textline": [{"content": ")" + std::string(29, 'A') + R"(", "score": 0.95},
                                                       {"content": "\u4eac\u6d25\u5180X", "score": 0.99}]}]})";
  s->answers.push_back(a);
  auto h = handle(config("{}", "{}", devodtest::memory_entry("an_recog_script")), "carplate");
  Scene scene;
  Quorvex::DB::vector<carplate_result_t> out;
  ASSERT_EQ(h->Carplate(scene.frame, scene.targets, &out), 0);
  ASSERT_EQ(out[0].plates.count, 1u);
  EXPECT_EQ(std::string(out[0].plates[0].text), std::string(29, 'A')) << "the first three-byte character does not fit";
  EXPECT_FLOAT_EQ(out[0].plates[0].score, 0.95f);
  plate_t plain;
  copy_cut_text(plain.text, sizeof plain.text, std::string(40, 'B'));
  EXPECT_EQ(std::string(plain.text), std::string(31, 'B'));
}

// ------------------------------------------------------------------ rectification

// {"targets": [{"image_id": 0, "key_points": [{"x", "y"}...], "image"}...]}, one target per corner list.
Quorvex::Qvon::Value keypoint_doc(const std::vector<std::vector<float>>& plates, const Frame& image) {
  qvon_t* targets = qvon_create_array();
  for (const auto& plate : plates) {
    qvon_t* t = qvon_create_object();
    qvon_add_item_to_object(t, "image_id", qvon_create_int(0));
    qvon_t* points = qvon_create_array();
    for (size_t k = 0; k + 1 < plate.size(); k += 2) {
      qvon_t* p = qvon_create_object();
      qvon_add_item_to_object(p, "x", qvon_create_double(plate[k]));
      qvon_add_item_to_object(p, "y", qvon_create_double(plate[k + 1]));
      qvon_add_item_to_array(points, p);
    }
    qvon_add_item_to_object(t, "key_points", points);
    if (qvon_t* frame = frame_to_qvon(image)) qvon_add_item_to_object(t, "image", frame);
    qvon_add_item_to_array(targets, t);
  }
  return make_request(targets);
}

TEST(PlateRectify, TheTransformMapsTheOutputCornersOntoTheKeyPoints) {
  const std::vector<point_f> p = {{10, 10}, {110, 12}, {108, 42}, {12, 40}};
  // W = 100 + 96, H = 30 + 30; margins 9.8 and 3.
  const std::vector<point_f> q = {{9.8f, 3}, {205.8f, 3}, {205.8f, 63}, {9.8f, 63}};
  float T[9];
  calc_perspective_transform(p, q, T);
  for (size_t k = 0; k < 4; ++k) {
    const float w = T[6] * q[k].x + T[7] * q[k].y + T[8];
    EXPECT_NEAR((T[0] * q[k].x + T[1] * q[k].y + T[2]) / w, p[k].x, 1e-3) << k;
    EXPECT_NEAR((T[3] * q[k].x + T[4] * q[k].y + T[5]) / w, p[k].y, 1e-3) << k;
  }
  // The warp reads the source through T: a picture whose value is its column shows the key point's column
  // at the output's first corner.
  Frame source = devodtest::gray_frame(150, 60);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 150; ++x) source->planes[0][y * source->strides[0] + x] = static_cast<uint8_t>(x);
  std::vector<FrameUnit> units;
  const auto doc = keypoint_doc({{10, 10, 110, 12, 108, 42, 12, 40}}, source);
  EXPECT_EQ(update_images(doc.Ref(), 1.1, &units), 0);
  ASSERT_EQ(units.size(), 1u);
  ASSERT_TRUE(units[0].image.IsValid());
  EXPECT_EQ(units[0].image->width, 216) << "trunc(215.6) raised to even";
  EXPECT_EQ(units[0].image->height, 66);
  EXPECT_EQ(units[0].image->pixel_format, QUORVEX_PIX_FMT_GRAY);
  const Frame& out = units[0].image;
  EXPECT_NEAR(out->planes[0][3 * out->strides[0] + 10], 10, 1);
  EXPECT_NEAR(out->planes[0][62 * out->strides[0] + 205], 108, 1);
}

TEST(PlateRectify, PlatesThatCannotBeRectifiedAreSkippedAndTheOthersKept) {
  const Frame source = devodtest::gray_frame(150, 60);
  // Index: 0 sides of exactly 5 pass; 1 a side of 4.99; 2 three points; 3 NaN; 4 a side far too long;
  // 5 a regular plate.
  const float nan = NAN;
  const auto doc = keypoint_doc({{0, 0, 5, 0, 5, 5, 0, 5},
                                 {0, 0, 4.99f, 0, 5, 5, 0, 5},
                                 {0, 0, 10, 0, 10, 10},
                                 {0, 0, nan, 0, 10, 10, 0, 10},
                                 {0, 0, 1e9f, 0, 1e9f, 10, 0, 10},
                                 {10, 10, 60, 10, 60, 30, 10, 30}},
                                source);
  devodtest::log_text().clear();
  std::vector<FrameUnit> units;
  update_images(doc.Ref(), 1.1, &units);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].index, 0);
  EXPECT_EQ(units[1].index, 5);
  EXPECT_EQ(units[0].image->width, 12);  // 1.1 x 10 = 11, raised to 12
  EXPECT_NE(devodtest::log_text().find("I need 4 keypoint but provide 3"), std::string::npos);
  EXPECT_NE(devodtest::log_text().find("key point error.(0.0,0.0),(5.0,0.0)"), std::string::npos);
  // A plate without its picture is not handed on either.
  std::vector<FrameUnit> none;
  update_images(keypoint_doc({{10, 10, 60, 10, 60, 30, 10, 30}}, Frame()).Ref(), 1.1, &none);
  EXPECT_TRUE(none.empty());
}

TEST(Carplate, TheCFunctionChecksItsArguments) {
  devod_handle_t h = nullptr;
  const char* names[] = {"carplate"};
  ASSERT_EQ(devod_handle_create(config().c_str(), 1, names, &h), 0);
  Scene scene;
  devod_carplate_result_list_t* out = nullptr;
  EXPECT_EQ(devod_carplate_process(h, scene.frame.get(), nullptr, &out), -1);
  ASSERT_EQ(devod_carplate_process(h, scene.frame.get(), &scene.targets, &out), 0);
  ASSERT_EQ(out->count, 2u);
  EXPECT_STREQ((*out)[0].plates[0].text, "110x34");
  devod_release_carplate_result_list(out);
  devod_handle_release(h);
  int status = 0;
  handle(R"({"modules": {"carplate": {"carplate_detection": "pd", "carplate_keypoint": "x", "text_detection": "x",
            "text_recognition": "x"}}, "models": {"pd": )" + entry("an_plate_detect") + "}}",
         "carplate", &status);
  EXPECT_EQ(status, 75);
}

}  // namespace
