// The single-object trackers: what they send their plug-ins and what they keep and report.
#include <gtest/gtest.h>

#include "devod_test_support.h"
#include "modules/detect_track/sot_tracker/pelmora.h"
#include "modules/detect_track/sot_tracker/zundar.h"
#include "utils/qvon_convert.h"
#include "tracking_support.h"

using namespace Quorvex::Diviz;
using devodtest::face;
namespace DB = Quorvex::DB;

namespace {

// One target of each label, so a tracker registered for 37017 alone has something to leave out.
const char* const kResponse =
    R"({"id": 0, "targets": [{"id": 0, "label": 37017, "confidence": 0.9}, {"id": 1, "label": 221488, "confidence": 0.8}]})";

// A document of targets with the given boxes and confidences, each with "option" and "image" (an integer
// standing in for the frame, which the tests replace).
std::string answer(const std::vector<std::pair<scenetrack::Box, double>>& targets) {
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  std::vector<scenetrack::Target> t;
  int64_t k = 0;
  // Ids are positions in the list, which lets the tests tell from a request which answer was
  // copied.
  for (const auto& p : targets) t.push_back({k++, 37017, p.first, p.second});
  qvon_t* r = scenetrack::targets_response(request, t);
  for (qvon_t* o = qvon_child(qvon_get_object_item(r, "targets")); o; o = qvon_next(o)) {
    qvon_add_item_to_object(o, "option", qvon_create_int(1));
    qvon_add_item_to_object(o, "image", qvon_create_int(0));
  }
  char* text = qvon_print(r, 0);
  std::string out = text;
  // The printed text and both documents are owned here and freed after the copy into out.
  qvon_free_string(&text);
  qvon_deep_delete(&r);
  qvon_deep_delete(&request);
  return out;
}

// A fresh scripted plug-in for each test, with its model entry, a frame and the list that predict
// fills. The log is cleared last in SetUp so that a search finds only messages of the test itself.
class SotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin = devodtest::install_scripted("sot_plugin");
    entry = qvon_parse_string(devodtest::memory_entry("sot_plugin"));
    devodtest::log_text().clear();
  }
  std::shared_ptr<devodtest::Scripted> plugin;
  Quorvex::Qvon::Value entry;
  Quorvex::Frame frame = devodtest::gray_frame();
  DB::vector<detect_result_t> list;
};

TEST_F(SotTest, RegistrationOpensOnceAndRefusesALabelTwice) {
  PelmoraTracker t;
  EXPECT_EQ(t.init(entry.Ref(), 37017), 0);
  EXPECT_EQ(t.init(qvon_item_ref{}, 221488), 0) << "the second label opens nothing";
  // The entry is valid and the plug-in already open, so the refusal can only come from the label.
  EXPECT_EQ(t.init(entry.Ref(), 37017), 75);
  EXPECT_NE(devodtest::log_text().find("!supported_id.count(id) errcode: 75"), std::string::npos);
  ZundarTracker z;
  // With nothing open yet, an invalid entry cannot be skipped as it was for the second label
  // above.
  EXPECT_EQ(z.init(qvon_item_ref{}, 1), 75);
  EXPECT_NE(devodtest::log_text().find("annotator.IsValid() errcode: 75"), std::string::npos);
}

TEST_F(SotTest, PelmoraStartsTheTargetsOfItsLabelsOnly) {
  PelmoraTracker t;
  ASSERT_EQ(t.init(entry.Ref(), 37017), 0);
  plugin->answers = {{0, answer({{{0, 0, 10, 10}, 0.9}}), {}, true}};
  const Quorvex::Qvon::Value detected = qvon_parse_string(kResponse);
  EXPECT_EQ(t.update(detected.Ref()), 0);
  ASSERT_EQ(plugin->requests.size(), 1u);
  // The body target is left out, and "option" 1 marks the request as a start; tracking requests
  // carry 2.
  EXPECT_EQ(plugin->requests[0], R"({"id":0,"targets":[{"id":0,"label":37017,"confidence":0.9,"option":1}]})");
  // The kept document is what the next predict sends, so it must hold the one started target.
  EXPECT_EQ(t.track_doc().Ref()["targets"].Size(), 1);
  // Nothing of its labels: nothing is sent and the kept document is an empty object.
  const Quorvex::Qvon::Value bodies = qvon_parse_string(R"({"id": 0, "targets": [{"label": 221488}]})");
  EXPECT_EQ(t.update(bodies.Ref()), 0);
  EXPECT_EQ(plugin->requests.size(), 1u);
  EXPECT_EQ(qvon_print_string(t.track_doc().Ref()), "{}");
}

TEST_F(SotTest, PelmoraReportsConfidentAnswersAndRestartsOnlyThoseThatDrifted) {
  PelmoraTracker t;
  ASSERT_EQ(t.init(entry.Ref(), 37017), 0);
  const std::string stored = answer({{{0, 0, 10, 10}, 0.9}, {{50, 0, 10, 10}, 0.9}, {{100, 0, 10, 10}, 0.9}});
  plugin->answers = {{0, stored, {}, true}};
  const Quorvex::Qvon::Value detected = qvon_parse_string(
      R"({"id": 0, "targets": [{"label": 37017}, {"label": 37017}, {"label": 37017}]})");
  ASSERT_EQ(t.update(detected.Ref()), 0);
  ASSERT_EQ(t.track_doc().Ref()["targets"].Size(), 3);

  // Position 0 overlaps its stored box by more than half (kept), position 2 by 0.38 (restarted), position 1 drops
  // below 0.3 and goes, because a restart is sent.
  const std::string tracked = answer({{{1, 0, 10, 10}, 0.9}, {{50, 0, 10, 10}, 0.2}, {{106, 0, 10, 10}, 0.31}});
  const std::string restarted = answer({{{106, 0, 10, 10}, 0.95}});
  // Two answers in order: the first is for the tracking request, the second for the restart that
  // the drift causes.
  plugin->answers = {{0, tracked, {}, true}, {0, restarted, {}, true}};
  // Emptied so that index 0 below is the tracking request and not the start sent by update.
  plugin->requests.clear();
  ASSERT_EQ(t.predict(frame, &list), 0);
  // Reporting and restarting are decided separately. Positions 0 and 2 are reported because 0.9
  // and 0.31 are above 0.3; position 1, at 0.2, is not, although its box did not move.
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list[0].left, 1);
  EXPECT_EQ(list[1].left, 106);
  // The reported values come from the tracking answer, not from the restart's answer with 0.95.
  EXPECT_FLOAT_EQ(list[1].confidence, 0.31f);
  ASSERT_EQ(plugin->requests.size(), 2u);
  // The stored targets go out again with "option" changed to 2 and "image" replaced by the current
  // frame.
  EXPECT_NE(plugin->requests[0].find("\"option\":2,\"image\":\"FRM\""), std::string::npos) << plugin->requests[0];
  // The start request: a copy of answer 2 alone, with "option" 1.
  EXPECT_EQ(plugin->requests[1], "{\"id\":0,\"targets\":[{\"confidence\":0.31,\"id\":2,\"image_id\":0,\"label\":37017,"
                                 "\"roi\":\"ROI:106,0,10,10\",\"option\":1,\"image\":0}]}");
  // The new document: the start's answer, then the kept stored target 0.
  const qvon_item_ref kept = t.track_doc().Ref()["targets"];
  ASSERT_EQ(kept.Size(), 2);
  EXPECT_EQ(target_to_detect(kept[0]).left, 106);
  // The kept target still has its stored left of 0, not the tracked 1. Drift is thus measured from
  // the box of the last start, and small moves add up over the frames until they cause a restart.
  EXPECT_EQ(target_to_detect(kept[1]).left, 0);

  // When every box still overlaps by more than half, nothing is sent and the document keeps all targets.
  plugin->answers = {{0, answer({{{107, 0, 10, 10}, 0.9}, {{1, 0, 10, 10}, 0.1}}), {}, true}};
  plugin->requests.clear();
  // Emptied so that the count below belongs to this call.
  list.clear();
  ASSERT_EQ(t.predict(frame, &list), 0);
  // Both boxes moved by one pixel from their stored ones, an overlap of 110 / 90 = 1.22, so the
  // tracking request is the only one sent.
  EXPECT_EQ(plugin->requests.size(), 1u);
  EXPECT_EQ(list.count, 1u);
  // The target with confidence 0.1 is not reported but stays in the document: weak targets leave
  // it only when a restart rebuilds it.
  EXPECT_EQ(t.track_doc().Ref()["targets"].Size(), 2);
}

TEST_F(SotTest, PelmoraFailuresKeepTheDocument) {
  PelmoraTracker t;
  ASSERT_EQ(t.init(entry.Ref(), 37017), 0);
  EXPECT_EQ(t.predict(frame, &list), -1) << "nothing stored yet: the request check refuses it";
  plugin->answers = {{0, answer({{{0, 0, 10, 10}, 0.9}}), {}, true}};
  const Quorvex::Qvon::Value detected = qvon_parse_string(kResponse);
  ASSERT_EQ(t.update(detected.Ref()), 0);
  // The answer itself is well formed, so the status alone makes predict fail.
  plugin->answers = {{6, answer({{{0, 0, 10, 10}, 0.9}}), {}, true}};
  EXPECT_EQ(t.predict(frame, &list), 6);
  EXPECT_NE(devodtest::log_text().find("this->annotator.GetLastError() errcode: 6"), std::string::npos);
  plugin->answers = {{0, "{\"id\": 0}", {}, true}};
  EXPECT_EQ(t.predict(frame, &list), 75);
  EXPECT_NE(devodtest::log_text().find("qv_targets.IsValid() errcode: 75"), std::string::npos);
  // Neither failure touched the target stored by update, so the next frame can still be tracked.
  EXPECT_EQ(t.track_doc().Ref()["targets"].Size(), 1);
}

TEST_F(SotTest, ZundarStartsWithTheWholeResponseOrItsLabelsAndReportsEveryAnswer) {
  ZundarTracker z;
  ASSERT_EQ(z.init(entry.Ref(), 37017), 0);
  const Quorvex::Qvon::Value mixed = qvon_parse_string(kResponse);
  ASSERT_EQ(z.update(mixed.Ref()), 0);
  ASSERT_EQ(plugin->startups.size(), 1u);
  // The start goes through the plug-in's startup call and not through process, filtered by label
  // and without an "option" member.
  EXPECT_EQ(plugin->startups[0], R"({"id":0,"targets":[{"id":0,"label":37017,"confidence":0.9}]})");
  const Quorvex::Qvon::Value empty = qvon_parse_string(R"({"id": 3, "extra": 1, "targets": []})");
  ASSERT_EQ(z.update(empty.Ref()), 0);
  // A response with no targets is still sent, with its own id and its extra member, so the plug-in
  // hears of the empty result as well.
  EXPECT_EQ(plugin->startups[1], R"({"id":3,"extra":1,"targets":[]})");
  plugin->startup_status = 4;
  EXPECT_EQ(z.update(empty.Ref()), 4);

  // Confidence 0.05 and label 5 are chosen to fail any filter: ZundarTracker was registered for
  // 37017 and must still pass this target on unchanged.
  plugin->answers = {devodtest::boxes({face(8, 1, 2, 3, 4, 0.05, 5)})};
  ASSERT_EQ(z.predict(frame, &list), 0);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list[0].id, 8u);
  EXPECT_EQ(list[0].label, 5u);
  EXPECT_FLOAT_EQ(list[0].confidence, 0.05f);
  // Each frame gets a plain request holding just the image, the same form the detector sends; no
  // stored targets go along.
  EXPECT_NE(plugin->requests.back().find("{\"id\":0,\"targets\":[{\"image_id\":0,\"image\":"), std::string::npos);
}

}  // namespace
