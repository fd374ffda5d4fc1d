// The detector over annotators: its overlap measure, the suppression, the request it sends and the modes.
#include <gtest/gtest.h>

#include "devod_test_support.h"
#include "modules/detect_track/detect/detect.h"
#include "tracking_support.h"

using namespace Quorvex::Diviz;
namespace DB = Quorvex::DB;
using devodtest::boxes;
using devodtest::face;

namespace {

// The id stays 0 here because list_of numbers the records itself. The geometry is left, top, width
// and height, and the overlap measure takes left + width as a covered position, so box(0, 0, 10,
// 10) spans 0 to 10, eleven positions each way.
detect_result_t box(int32_t l, int32_t t, int32_t w, int32_t h, float c = 0.5f, uint32_t label = 37017) {
  return {0, label, l, t, w, h, c};
}

TEST(BoxIou, CountsTheIntersectionsEdgesAndSixtyFourBitBoxes) {
  struct Case {
    detect_result_t a, b;
    float expected;
  };
  // The intersection is counted with both edges but the areas are plain width x height, so
  // identical 10 x 10 boxes give 11 x 11 = 121 over 100 + 100 - 121 = 79. For very small boxes the
  // denominator turns negative: 2 x 2 gives 9 / (4 + 4 - 9) = -9. A box of zero width gives 0
  // although the edge rule alone would find 11 shared positions. In the last case the first box
  // ends at INT32_MIN + INT32_MAX = -1, one short of the other.
  const Case cases[] = {
      {box(0, 0, 10, 10), box(0, 0, 10, 10), 121.0f / 79.0f},
      {box(0, 0, 10, 10), box(10, 0, 10, 10), 11.0f / 189.0f},
      {box(0, 0, 10, 10), box(11, 0, 10, 10), 0.0f},
      {box(0, 0, 0, 10), box(0, 0, 10, 10), 0.0f},
      {box(3, 3, 1, 1), box(3, 3, 1, 1), 4.0f / -2.0f},
      {box(3, 3, 2, 2), box(3, 3, 2, 2), 9.0f / -1.0f},
      // Sums and products beyond 32 bits: half of a huge box overlaps the other.
      {box(INT32_MAX - 10, 0, INT32_MAX, 10), box(INT32_MAX - 10, 0, INT32_MAX, 10),
       static_cast<float>(int64_t{INT32_MAX + 1LL} * 11) /
           (static_cast<float>(int64_t{INT32_MAX} * 10 * 2) - static_cast<float>(int64_t{INT32_MAX + 1LL} * 11))},
      {box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), box(0, 0, 5, 5), 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(box_iou(c.a, c.b), c.expected) << c.a.left << " " << c.b.left;
  // The measure is not bounded by 1: 121 / 79 is about 1.53, which matters when choosing a
  // threshold.
  EXPECT_NEAR(box_iou(box(0, 0, 10, 10), box(0, 0, 10, 10)), 1.53f, 0.01f);
}

// Ids start at 10 so that a renumbering from 0 is visible in the tests below.
DB::vector<detect_result_t> list_of(std::initializer_list<detect_result_t> records) {
  DB::vector<detect_result_t> l;
  uint32_t id = 10;
  for (detect_result_t r : records) {
    r.id = id++;
    l.push_back(r);
  }
  return l;
}

TEST(Nms, GreedyPerLabelWithADroppedBoxStillDropping) {
  // A overlaps B and C, B and C apart: B drops A, and A, although dropped, still drops C.
  auto l = list_of({box(10, 0, 20, 10, 0.8f), box(0, 0, 20, 10, 0.9f), box(20, 0, 20, 10, 0.7f)});
  // A shares 11 x 11 = 121 with each neighbour, and 121 / (200 + 200 - 121) is 0.43. B and C share
  // only the column at 20, so 11 / 389 is 0.03.
  ASSERT_GT(box_iou(l[0], l[1]), 0.3f);
  ASSERT_GT(box_iou(l[0], l[2]), 0.3f);
  ASSERT_LT(box_iou(l[1], l[2]), 0.3f);
  Detector::nms(&l, 0.3f);
  ASSERT_EQ(l.count, 1u);
  EXPECT_FLOAT_EQ(l[0].confidence, 0.9f);
  // B came in with id 11 from list_of, so 0 here is its new position.
  EXPECT_EQ(l[0].id, 0u);

  // Equal confidences drop the earlier; other labels never suppress; the survivors are renumbered.
  auto tie = list_of({box(0, 0, 10, 10, 0.5f), box(0, 0, 10, 10, 0.5f), box(0, 0, 10, 10, 0.9f, 221488),
                      box(100, 0, 10, 10, 0.1f)});
  // The shifted top tells the two equal boxes apart afterwards. They still overlap by 110 / 90 =
  // 1.22, well above the threshold.
  tie[1].top = 1;
  Detector::nms(&tie, 0.3f);
  ASSERT_EQ(tie.count, 3u);
  // The survivors keep their list order and are not left sorted by confidence: the 0.5 box stands
  // before the 0.9 one.
  EXPECT_EQ(tie[0].top, 1);
  EXPECT_EQ(tie[1].label, 221488u);
  for (uint32_t i = 0; i < tie.count; ++i) EXPECT_EQ(tie[i].id, i);
  // Dropping a record lowers the count but leaves the capacity at the four records pushed.
  EXPECT_EQ(tie.capacity, 4u);

  // Touching boxes suppress each other at 0.05; tiny identical ones (negative overlap) never do.
  auto touch = list_of({box(0, 0, 10, 10, 0.9f), box(10, 0, 10, 10, 0.5f), box(50, 50, 2, 2), box(50, 50, 2, 2)});
  Detector::nms(&touch, 0.05f);
  // Touching boxes overlap by 11 / 189 = 0.058, just over 0.05, so the 0.5 box goes. The 2 x 2
  // pair measures -9, which exceeds no positive threshold, and both stay: 4 - 1 = 3.
  EXPECT_EQ(touch.count, 3u);
}

class DetectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first = devodtest::install_scripted("det_first");
    second = devodtest::install_scripted("det_second");
    devodtest::log_text().clear();
  }
  // Wraps the section in a whole configuration where model "a" is answered by first and "b" by
  // second, and returns the status of Detector::init so that refusals can be tested too.
  int init(const std::string& section) {
    doc = qvon_parse_string("{\"modules\": {\"detect_track\": " + section + "}, \"models\": {\"a\": " +
                            devodtest::memory_entry("det_first") + ", \"b\": " +
                            devodtest::memory_entry("det_second") + "}}");
    return detector.init(doc.Ref());
  }
  std::shared_ptr<devodtest::Scripted> first, second;
  Quorvex::Qvon::Value doc;
  Detector detector;
  DB::vector<detect_result_t> out;
  Quorvex::Frame frame = devodtest::gray_frame();
};

TEST_F(DetectorTest, InitRefusesAnEmptyOrMissingListAndAModelThatDoesNotOpen) {
  EXPECT_EQ(init("{\"detect\": []}"), 75);
  EXPECT_NE(devodtest::log_text().find("config.IsArray() && config.Size() errcode: 75"), std::string::npos);
  Detector other;
  EXPECT_EQ(init("{\"detect\": [\"a\", \"nothing\"]}"), 75);
  EXPECT_NE(devodtest::log_text().find("detectors.at(iter.StringValue()).IsValid() errcode: 75"), std::string::npos);
  Detector third;
  // Built by hand because the init helper above works on the fixture's own detector, while this
  // part needs a new one.
  doc = qvon_parse_string("{\"modules\": {\"detect_track\": {\"detect\": [\"a\"], \"detect_nms_thres\": 0.6}}, "
                          "\"models\": {\"a\": " + devodtest::memory_entry("det_first") + "}}");
  EXPECT_EQ(third.init(doc.Ref()), 0);
  EXPECT_FLOAT_EQ(third.nms_threshold(), 0.6f);
}

TEST_F(DetectorTest, SendsOneFrameRequestAndSuppressesTheMergedTargets) {
  ASSERT_EQ(init("{\"detect\": [\"a\", \"b\", \"a\"]}"), 0);
  // A name listed twice counts once, so "a" is not asked twice per frame; the single recorded
  // request below confirms it.
  EXPECT_EQ(detector.size(), 2u);
  first->answers = {boxes({face(4, 0, 0, 10, 10, 0.5), face(5, 40, 0, 10, 10, 0.6)})};
  // This box covers 1 to 10 in common with the first detector's box at 0, an overlap of 110 / 90 =
  // 1.22. With 0.7 against 0.5 it wins, which shows that suppression runs across detectors and not
  // within each one.
  second->answers = {boxes({face(0, 1, 0, 10, 10, 0.7)})};
  Quorvex::Qvon::Value holder;
  ASSERT_EQ(detector.detect(frame, DETECT_MODE_ALL, &out, &holder), 0);
  ASSERT_EQ(first->requests.size(), 1u);
  EXPECT_NE(first->requests[0].find("{\"id\":0,\"targets\":[{\"image_id\":0,\"image\":"), std::string::npos)
      << first->requests[0];
  EXPECT_EQ(first->requests, second->requests);
  ASSERT_EQ(out.count, 2u);
  // The merged list follows the order of the detectors, then of their answers: the box at 40 came
  // from the first, the box at 1 from the second. Their ids 5 and 0 are replaced by positions.
  EXPECT_EQ(out[0].left, 40);
  EXPECT_EQ(out[0].id, 0u);
  EXPECT_EQ(out[1].left, 1);
  EXPECT_EQ(out[1].id, 1u);
  // The holder has the last detector's response.
  EXPECT_EQ(holder.Ref()["targets"].Size(), 1);
}

TEST_F(DetectorTest, FirstModeStopsAtTheFirstFindAndLeavesIdsUnsuppressed) {
  ASSERT_EQ(init("{\"detect\": [\"a\", \"b\"], \"detect_nms_thres\": 1.0}"), 0);
  // An empty answer is no find, so the search goes on to the second detector.
  first->answers = {boxes({})};
  second->answers = {boxes({face(7, 0, 0, 10, 10, 0.5), face(9, 0, 0, 10, 10, 0.4)})};
  ASSERT_EQ(detector.detect(frame, DETECT_MODE_FIRST, &out), 0);
  ASSERT_EQ(out.count, 2u);
  // The two boxes are identical and overlap by 1.53, yet both stay and keep the plug-in's ids 7
  // and 9. At this setting neither dropping nor renumbering takes place.
  EXPECT_EQ(out[0].id, 7u);
  EXPECT_EQ(out[1].id, 9u);
  first->answers = {boxes({face(3, 0, 0, 10, 10, 0.5)})};
  // Emptied so that the check below proves the second detector was not called in this round.
  second->requests.clear();
  ASSERT_EQ(detector.detect(frame, DETECT_MODE_FIRST, &out), 0);
  // One and not three: the two targets of the previous call are gone from the list.
  EXPECT_EQ(out.count, 1u);
  EXPECT_TRUE(second->requests.empty());
  // Any other mode acts as all: the second detector runs too.
  ASSERT_EQ(detector.detect(frame, 5, &out), 0);
  // One target from the first detector and two from the second, whose last scripted answer
  // repeats.
  EXPECT_EQ(out.count, 3u);
}

TEST_F(DetectorTest, FailuresPassTheStatusOnAndKeepWhatWasAppended) {
  ASSERT_EQ(init("{\"detect\": [\"a\", \"b\"]}"), 0);
  first->answers = {boxes({face(1, 0, 0, 10, 10, 0.5)})};
  second->answers = {boxes({face(0, 0, 0, 10, 10, 0.9)}, -7)};
  EXPECT_EQ(detector.detect(frame, DETECT_MODE_ALL, &out), -7);
  EXPECT_EQ(out.count, 1u);  // the failing detector's targets are not taken
  EXPECT_NE(devodtest::log_text().find("detector.second.GetLastError() errcode: -7"), std::string::npos);
  devodtest::Scripted::Answer none;
  // Without targets and with an empty json the scripted plug-in sets no response but still returns
  // status 0, so the 75 comes from the detector's own check of the response.
  none.with_targets = false;
  second->answers = {none};
  EXPECT_EQ(detector.detect(frame, DETECT_MODE_ALL, &out), 75);
  EXPECT_NE(devodtest::log_text().find("out->IsValid() errcode: 75"), std::string::npos);
  // A response without "targets", or with members of the wrong kind, adds nothing or zeros.
  second->answers = {{0, "{\"id\": 0, \"targets\": [{\"id\": \"x\", \"roi\": 5}, 3]}", {}, true}};
  ASSERT_EQ(detector.detect(frame, DETECT_MODE_ALL, &out), 0);
  // One real target plus one record for each of the two malformed entries, the bare number 3
  // included. The zero-sized records overlap nothing, so suppression leaves them alone.
  ASSERT_EQ(out.count, 3u);
  EXPECT_EQ(out[1].width, 0);
  EXPECT_EQ(out[2].width, 0);
  EXPECT_EQ(out[1].label, 0u);
}

}  // namespace
