// The verify checker: the face canvas, the request, and which track ids it reports.
#include <gtest/gtest.h>

#include <cmath>

#include "devod_test_support.h"
#include "modules/detect_track/verify_checker/checker.h"
#include "tracking_support.h"

using namespace Quorvex::Diviz;
namespace DB = Quorvex::DB;

namespace {

// Rows are found through the stride, not the width, because a plane's rows may be padded.
uint8_t at(const Quorvex::Frame& f, int x, int y) { return f->planes[0][static_cast<size_t>(y) * f->strides[0] + x]; }

detect_result_t box(uint32_t id, int32_t l, int32_t t, int32_t w, int32_t h) { return {id, 37017, l, t, w, h, 1.0f}; }

TEST(FaceCanvas, TheWidenedSquareFillsTheFaceRegionOfAZeroedCanvas) {
  // A box 100 wide and 120 high at (200, 50) takes the square at (188, 48) of side 125.
  Quorvex::Frame img = devodtest::gray_frame(400, 300);
  // Only the expected source square is painted, so the points checked below depend on where the
  // crop was taken.
  devodtest::paint(img, 188, 48, 125, 125, 255);
  const Quorvex::Frame canvas = Checker::face_canvas(img, box(0, 200, 50, 100, 120));
  ASSERT_TRUE(canvas.IsValid());
  EXPECT_EQ(canvas->width, 178);
  EXPECT_EQ(canvas->height, 218);
  // Columns 35 to 144 and rows 81 to 190 are both 110 pixels, so the square of side 125 is scaled
  // down to a 110 by 110 region. Its four corners and a point near the middle must carry the
  // paint.
  for (auto [x, y] : {std::pair<int, int>{35, 81}, {144, 81}, {35, 190}, {144, 190}, {90, 130}})
    EXPECT_EQ(at(canvas, x, y), 255) << x << "," << y;
  // The first four points lie one pixel beyond the left, right, top and bottom edges of that
  // region. The last two are opposite corners of the canvas.
  for (auto [x, y] : {std::pair<int, int>{34, 81}, {145, 100}, {90, 80}, {90, 191}, {0, 0}, {177, 217}})
    EXPECT_EQ(at(canvas, x, y), 0) << x << "," << y;
}

TEST(FaceCanvas, ASquarePartlyOutsideIsClippedAndScaledIntoItsPart) {
  Quorvex::Frame img = devodtest::gray_frame(300, 300);
  devodtest::paint(img, 0, 0, 300, 300, 255);
  // Square x -50, y 40, side 100: the visible half lands at 35 + 55 with width 55.
  const Quorvex::Frame left = Checker::face_canvas(img, box(0, -40, 50, 80, 80));
  // The scale is 110 / 100 = 1.1: the 50 columns left of the frame leave canvas columns 35 to 89
  // at zero, and the 50 visible ones fill 90 to 144.
  EXPECT_EQ(at(left, 89, 100), 0);
  EXPECT_EQ(at(left, 90, 100), 255);
  EXPECT_EQ(at(left, 144, 190), 255);
  EXPECT_EQ(at(left, 145, 100), 0);
  // Boxes that miss the frame or have no width paste nothing.
  for (const detect_result_t& b : {box(0, 400, 10, 20, 20), box(0, -100, 10, 20, 20), box(0, 10, 10, 0, 20),
                                    box(0, 10, 400, 20, 20), box(0, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX)}) {
    const Quorvex::Frame c = Checker::face_canvas(img, b);
    ASSERT_TRUE(c.IsValid());
    // The first test finds paint at this same point, so a zero here tells that nothing was pasted.
    EXPECT_EQ(at(c, 90, 130), 0) << b.left << " " << b.top;
  }
}

// Answers each request with the next row of features (one per value list; an empty list gives no feature).
class CheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devodtest::log_text().clear();
    scenetrack::MemoryAnnotator b;
    // The callback reads rows when it is called, so a test may queue answers after init. Each
    // request takes one row from the front, and once they run out the answer is an empty target
    // list with status 0.
    b.process = [this](const qvon_t* request, qvon_t** response) -> int32_t {
      requests.push_back(devodtest::compact(request));
      const Row row = rows.empty() ? Row{} : rows.front();
      if (!rows.empty()) rows.erase(rows.begin());
      // Both cases answer without a "targets" list. With no_targets alone the status stays 0, so
      // the checker has to notice the missing list itself.
      if (row.status != 0 || row.no_targets) {
        *response = qvon_parse("{\"id\": 0}");
        return row.status;
      }
      *response = qvon_parse("{\"id\": 0, \"targets\": []}");
      qvon_t* targets = qvon_get_object_item(*response, "targets");
      for (const auto& values : row.features) {
        qvon_t* t = qvon_create_object();
        // Every target carries the same id 99, so the checker can pair answers with faces by
        // position but not by this id.
        qvon_add_item_to_object(t, "id", qvon_create_int(99));
        if (!values.empty()) {
          quorvex_feature_t* f = quorvex_feature_alloc(static_cast<int32_t>(values.size()));
          for (size_t i = 0; i < values.size(); ++i) f->data[i] = values[i];
          qvon_add_item_to_object(t, "feature", qvon_create_ext_object(1, f));
          quorvex_feature_free(&f);
        }
        qvon_add_item_to_array(targets, t);
      }
      return 0;
    };
    ASSERT_TRUE(scenetrack::install_memory_annotator("ck_feature", b));
  }
  // members is spliced in right after the module name, so it must be empty or start with a comma.
  int init(const std::string& members) {
    doc = qvon_parse_string("{\"modules\": {\"detect_track\": {\"verify_checker\": {\"module\": \"f\"" + members +
                            "}}}, \"models\": {\"f\": " + devodtest::memory_entry("ck_feature") + "}}");
    return checker.init(doc.Ref());
  }
  std::vector<uint32_t> verify(std::initializer_list<uint32_t> ids) {
    DB::vector<detect_result_t> faces;
    int32_t x = 0;
    for (uint32_t id : ids) faces.push_back(box(id, x += 20, 10, 16, 16));
    // The list starts with a stale entry, so a test that expects an empty result also proves that
    // verify clears what the caller passed in.
    std::vector<uint32_t> changed = {12345};
    EXPECT_EQ(checker.verify(img, faces, &changed), 0);
    return changed;
  }
  // One scripted answer, with one feature list per target. status is what the annotator call
  // returns.
  struct Row {
    std::vector<std::vector<float>> features;
    int32_t status = 0;
    bool no_targets = false;
  };
  std::vector<Row> rows;
  std::vector<std::string> requests;
  Quorvex::Qvon::Value doc;
  Checker checker;
  Quorvex::Frame img = devodtest::gray_frame(160, 120);
};

// kA and kB are at right angles, so their cosine is 0. kB has length 2, which lets the tests see
// that length does not count.
const std::vector<float> kA = {1, 0, 0}, kB = {0, 2, 0};
const std::vector<float> kNearA = {0.3f, std::sqrt(1 - 0.09f), 0};  // cosine 0.3 with kA

TEST_F(CheckerTest, InitReadsItsMembersAndNeedsTheAnnotator) {
  // With no members given, the three values below are the defaults.
  ASSERT_EQ(init(""), 0);
  EXPECT_FLOAT_EQ(checker.threshold(), 0.1f);
  EXPECT_EQ(checker.interval(), 1);
  EXPECT_EQ(checker.queue_size(), 1);
  Checker other;
  doc = qvon_parse_string("{\"modules\": {\"detect_track\": {\"verify_checker\": {\"module\": \"g\"}}}, \"models\": {}}");
  EXPECT_EQ(other.init(doc.Ref()), 75);
  EXPECT_NE(devodtest::log_text().find("annotator.IsValid() errcode: 75"), std::string::npos);
}

TEST_F(CheckerTest, ReportsATrackWhoseFaceNoLongerMatchesAtItsThreshold) {
  for (const float threshold : {0.4f, 0.1f}) {
    SCOPED_TRACE(threshold);
    Checker fresh;
    // A fresh checker has no stored features, so the first verify of the second threshold counts
    // as first sight again.
    checker = std::move(fresh);
    ASSERT_EQ(init(", \"threshold\": " + std::to_string(threshold) + ", \"interval\": 3, \"queue_size\": 2"), 0);
    // Track 1 goes from kA to kNearA, cosine 0.3: below 0.4 it is reported, above 0.1 it is not.
    // Track 2 goes from (0, 2, 0) to (0, 5, 0), cosine 1, and is never reported.
    rows = {{{kA, kB}}, {{kNearA, {0, 5, 0}}}};
    EXPECT_TRUE(verify({1, 2}).empty()) << "first sight reports nothing";
    const auto changed = verify({1, 2});
    if (threshold > 0.3f)
      EXPECT_EQ(changed, std::vector<uint32_t>{1});
    else
      EXPECT_TRUE(changed.empty());
  }
  // A similarity equal to the threshold is no change.
  Checker exact;
  checker = std::move(exact);
  ASSERT_EQ(init(", \"threshold\": 0"), 0);
  // kA against kB gives exactly 0, equal to the threshold, so the comparison must be a strict
  // less-than.
  rows = {{{kA}}, {{kB}}};
  verify({1});
  EXPECT_TRUE(verify({1}).empty());
}

TEST_F(CheckerTest, AFailedStepKeepsThePreviousFeaturesAndMissingOnesCountAsChanged) {
  ASSERT_EQ(init(", \"threshold\": 0.5"), 0);
  Row failed;
  failed.status = 5;
  Row bare;
  bare.no_targets = true;
  // One answer per verify call below, in order: a good one, a failed one, one without targets, one
  // with a shorter and a missing feature, and one with a single target for two faces.
  rows = {{{kA, kB, kA}}, failed, bare, {{kA, {1, 0}, {}}}, {{kA}}};
  EXPECT_TRUE(verify({1, 2, 3}).empty());
  // The verify helper expects 0 from the checker here too: a failing annotator shows in the log
  // and not in the return value.
  EXPECT_TRUE(verify({1, 2, 3}).empty());
  EXPECT_NE(devodtest::log_text().find("annotator.GetLastError() errcode: 5"), std::string::npos);
  EXPECT_TRUE(verify({1, 2, 3}).empty());
  EXPECT_NE(devodtest::log_text().find("qv_target.IsValid() errcode: 75"), std::string::npos);
  // Against the first step: 2 changed its dimension, 3 has no feature.
  EXPECT_EQ(verify({1, 2, 3}), (std::vector<uint32_t>{2, 3}));
  // An answer shorter than the faces pairs what it has; the ids absent from a check are forgotten.
  EXPECT_TRUE(verify({1, 4}).empty());
  // Id 1 alone remains: 4 got no target in the short answer, and 2 and 3 were not among the faces
  // of the last check.
  EXPECT_EQ(checker.previous_features().size(), 1u);
}

TEST_F(CheckerTest, SendsOneCanvasWithTheKeyPointsPerFace) {
  ASSERT_EQ(init(""), 0);
  rows = {{{kA, kA}}};
  verify({7, 9});
  ASSERT_EQ(requests.size(), 1u);
  // The targets are numbered 0 and 1 by position; the track ids 7 and 9 do not appear in the
  // request.
  EXPECT_EQ(requests[0], "{\"id\":0,\"targets\":[{\"id\":0,\"image_id\":0,\"label\":0,\"key_points\":\"EXT:12\","
                         "\"image\":\"FRM\"},{\"id\":1,\"image_id\":0,\"label\":0,\"key_points\":\"EXT:12\","
                         "\"image\":\"FRM\"}]}");
  // Without a frame nothing is sent or reported.
  std::vector<uint32_t> changed;
  DB::vector<detect_result_t> faces;
  EXPECT_EQ(checker.verify(Quorvex::Frame(), faces, &changed), 0);
  // The one request counted is still that of the verify call above.
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_NE(devodtest::log_text().find("img.IsValid() errcode: -1"), std::string::npos);
}

}  // namespace
