// Attribute groups from one or more annotators: their order, the best item, the records' order and reuse,
// names cut to their fields, and the C functions.
#include "modules_support.h"
#include "api/devod_api_c.h"
#include "modules/attribute/attribute_base.h"

namespace {

using namespace antest;

// The list and the models are inserted as raw JSON text, which lets a test pass a list of the
// wrong type.
std::string config(const std::string& key, const std::string& list, const std::string& models) {
  return R"({"modules": {")" + key + R"(": )" + list + R"(}, "models": {)" + models + "}}";
}

// Both models run the same kit annotator and differ only in the group name they answer with, so
// one call counter covers the two.
const std::string kTwoModels = R"("zeta": )" + entry("an_attribute", R"({"group": "z"})") + R"(, "alpha": )" +
                               entry("an_attribute", R"({"group": "a"})");

// "group:best" of every group of every record, records by "id:".
std::string summary(const Quorvex::DB::vector<attribute_result_t>& out) {
  // The best index is used unchecked, so this is only for records whose groups all have at least
  // one item.
  std::string s;
  for (const auto& r : out) {
    s += std::to_string(r.id) + ":";
    for (const auto& g : r.groups) s += std::string(g.name) + "=" + g.items[g.best].name + " ";
    s += "| ";
  }
  return s;
}

// The configuration lists zeta before alpha, yet group a comes before group z in every record: the
// order follows the model names, not the list.
TEST(Attribute, GroupsComeModelByModelInNameOrderAndTiesKeepTheFirstItem) {
  auto h = handle(config("classifier", R"(["zeta", "alpha"])", kTwoModels), "classifier");
  const Frame frame = devodtest::gray_frame();
  Quorvex::DB::vector<attribute_result_t> out;
  // Box 8 is as wide as tall: the first item ("wide") stays best.
  ASSERT_EQ(h->Classifier(frame, boxes({box(3, kLabelBody, 0, 0, 10, 30), box(8, kLabelFace, 0, 0, 20, 20)}), &out), 0);
  EXPECT_EQ(summary(out), "3:a=tall z=tall | 8:a=wide z=wide | ");
  ASSERT_EQ(out[1].groups[0].items.count, 2u);
  // Both items of the square box score 20, which is the tie that the first item wins.
  EXPECT_FLOAT_EQ(out[1].groups[0].items[1].score, 20.0f);
  EXPECT_EQ(out[0].label, kLabelBody);
  // An empty list still asks every annotator once.
  calls("an_attribute");
  ASSERT_EQ(h->Classifier(frame, boxes({}), &out), 0);
  EXPECT_EQ(out.count, 0u);
  // The discarded read before the call cleared the counter, so 2 means one request for each model
  // even though there were no boxes.
  EXPECT_EQ(calls("an_attribute"), 2);
  // A model listed twice opens once and its groups appear once.
  auto once = handle(config("classifier", R"(["alpha", "alpha"])", kTwoModels), "classifier");
  ASSERT_EQ(once->Classifier(frame, boxes({box(3, kLabelBody, 0, 0, 10, 30)}), &out), 0);
  EXPECT_EQ(summary(out), "3:a=tall | ");
  // The read above restarted the count, so this 1 belongs to the second handle alone.
  EXPECT_EQ(calls("an_attribute"), 1);
}

// The scripted answer deliberately does not match the request: the records must be built from the
// ids in the answer, in order of first appearance, and not from the one box passed in.
TEST(Attribute, RecordsFollowTheAnswersIdsAndAReusedListHoldsOnlyThisCall) {
  auto s = devodtest::install_scripted("an_attr_script");
  devodtest::Scripted::Answer a;
  // Id 9 was never asked for; id 3 occurs twice; the group and item names are longer than their fields, with
  // a two-byte character across the cut.
  const std::string long_group = std::string(30, 'g') + "\xC3\xA9" + "tail";
  // The two-byte character would take bytes 127 and 128 of the name. Only the 126 letters before
  // it are expected back, so a cut does not leave half a character at the end.
  const std::string long_item = std::string(126, 'i') + "\xC3\xA9";
  a.json = R"({"id": 0, "targets": [{"id": 9, "label": 1, "attribute": {"c": {"x": 0.2, "y": 0.9, "z": 0.9}}},
                           {"id": 3, "label": 2, "attribute": {")" + long_group + R"(": {")" + long_item + R"(": 1}}},
                           {"id": 3, "label": 4, "attribute": {"d": {}}}]})";
  s->answers.push_back(a);
  auto h = handle(config("classifier", R"(["m"])", R"("m": )" + devodtest::memory_entry("an_attr_script")),
                  "classifier");
  Quorvex::DB::vector<attribute_result_t> out;
  // The list starts with six records, one of them holding a group, while the answer makes only
  // two. Leftovers from an earlier call would show up as a wrong record count or as an extra group
  // in the first record.
  for (int i = 0; i < 6; ++i) out.push_back(attribute_result_t());
  out[0].groups.push_back(attribute_group_t());
  ASSERT_EQ(h->Classifier(devodtest::gray_frame(), boxes({box(3, kLabelBody, 0, 0, 9, 9)}), &out), 0);
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(out[0].id, 9u);
  ASSERT_EQ(out[0].groups.count, 1u);
  // Items y and z tie at 0.9, and the earlier one, index 1, is kept.
  EXPECT_EQ(out[0].groups[0].best, 1u);
  EXPECT_EQ(out[1].id, 3u);
  EXPECT_EQ(out[1].label, 4u) << "a later answer for the same id overwrites the label";
  // The two answers for id 3 are merged into one record: their groups are appended in order, while
  // the label is replaced.
  ASSERT_EQ(out[1].groups.count, 2u);
  EXPECT_EQ(std::string(out[1].groups[0].name), std::string(30, 'g')) << "cut before the two-byte character";
  EXPECT_EQ(std::string(out[1].groups[0].items[0].name), std::string(126, 'i'));
  EXPECT_EQ(std::string(out[1].groups[1].name), "d");
  // A group without items is still reported, with best at 0. That index points at nothing, so
  // readers must look at the item count first.
  EXPECT_EQ(out[1].groups[1].items.count, 0u);
  EXPECT_EQ(out[1].groups[1].best, 0u);
}

TEST(Attribute, ChecksAndFailuresOfBothKinds) {
  // Configuration (the module's own checks, below the schema's): no list, an empty list, a model that does
  // not open after one that did.
  for (const std::string& list : {std::string(R"({"a": 1})"), std::string("[]"), std::string(R"(["alpha", "gone"])")}) {
    // The module is initialised directly, without a handle, so that its own checks are the ones
    // that answer.
    Classifier module;
    const Quorvex::Qvon::Value doc = qvon_parse_string(config("classifier", list, kTwoModels));
    EXPECT_EQ(module.init(doc.Ref()), 75) << list;
    // The condition picks out the row whose list starts with a name. There alpha opened before
    // "gone" failed, and it stays in the module after the failed init; the other two rows open
    // nothing.
    EXPECT_EQ(module.annotators().size(), list[0] == '[' && list[1] == '"' ? 1u : 0u) << list;
  }
  // An annotator's own status is passed on unchanged, whereas an answer that lacks its targets
  // becomes 75.
  struct Case {
    const char* kit;
    int status;
  } cases[] = {{R"({"status": 6})", 6}, {R"({"drop_targets": true})", 75}};
  for (const Case& c : cases) {
    auto h = handle(config("face_attribute", R"(["m"])", R"("m": )" + entry("an_attribute", c.kit)), "face_attribute");
    Quorvex::DB::vector<attribute_result_t> out;
    EXPECT_EQ(h->FaceAttribute(devodtest::gray_frame(), faces({face(1, 5)}), &out), c.status) << c.kit;
  }
  // Here the second face has no points, and that alone refuses the whole call. The check comes
  // before any annotator is asked and before the output is cleared, so the counter stays at 0 and
  // the old record survives.
  auto h = handle(config("face_attribute", R"(["alpha"])", kTwoModels), "face_attribute");
  Quorvex::DB::vector<attribute_result_t> out;
  out.push_back(attribute_result_t());
  calls("an_attribute");
  EXPECT_EQ(h->FaceAttribute(devodtest::gray_frame(), faces({face(1, 5), face(2, 0)}), &out), -1);
  EXPECT_EQ(out.count, 1u) << "untouched";
  EXPECT_EQ(calls("an_attribute"), 0);
  EXPECT_EQ(h->FaceAttribute(Frame(), faces({face(1, 5)}), &out), -1);
  ASSERT_EQ(h->FaceAttribute(devodtest::gray_frame(48, 32), faces({face(1, 5)}), &out), 0);
  // The successful call replaces the record placed in the list beforehand instead of adding to it.
  EXPECT_EQ(summary(out), "1:a=wide | ");
}

TEST(Attribute, TheCFunctionsMakeTheListFirst) {
  devod_handle_t h = nullptr;
  const char* names[] = {"classifier", "face_attribute"};
  const std::string text = R"({"modules": {"classifier": ["alpha"], "face_attribute": ["zeta"]}, "models": {)" +
                           kTwoModels + "}}";
  ASSERT_EQ(devod_handle_create(text.c_str(), 2, names, &h), 0);
  const Frame frame = devodtest::gray_frame();
  devod_detect_result_list_t in = boxes({box(3, kLabelBody, 0, 0, 10, 30)});
  devod_align_result_list_t no_points = faces({face(1, 0)});
  devod_attribute_result_list_t* out = nullptr;
  // A missing input list is refused before an output list is made: the out-pointer is still null
  // afterwards, as the successful call below requires.
  EXPECT_EQ(devod_classifier_process(h, frame.get(), nullptr, &out), 75);
  EXPECT_EQ(devod_face_attribute_process(h, frame.get(), nullptr, &out), 75);
  ASSERT_EQ(devod_classifier_process(h, frame.get(), &in, &out), 0);
  EXPECT_EQ(summary(*out), "3:a=tall | ");
  // The refused call leaves the existing list alone, so it is still the caller's to release.
  EXPECT_EQ(devod_classifier_process(h, frame.get(), &in, &out), -1) << "the out-pointer must be null";
  devod_release_attribute_result_list(out);
  // Releasing takes the pointer by value and cannot clear the caller's copy, so it has to be set
  // to null before the next call.
  out = nullptr;
  // This call fails, yet it hands back a list. A caller must therefore release the out-pointer
  // after an error too whenever it is not null.
  EXPECT_EQ(devod_face_attribute_process(h, frame.get(), &no_points, &out), -1);
  ASSERT_NE(out, nullptr) << "made before the call";
  devod_release_attribute_result_list(out);
  devod_handle_release(h);
}

}  // namespace
