// The single-annotator modules: body landmarks, the counter and the matcher's model mode.
#include "modules_support.h"
#include "api/devod_api_c.h"
#include "modules/matcher/matcher.h"
#include "utils/module_request.h"

namespace {

using namespace antest;

// The model argument is spliced in as raw JSON, so it has to be a complete object such as entry()
// or memory_entry() returns.
std::string config(const std::string& module, const std::string& model) {
  return R"({"modules": {")" + module + R"(": {"module": "m"}}, "models": {"m": )" + model + "}}";
}

TEST(BodyLandmark, OnlyBodiesAreSentEachWithItsPositionAmongAllBoxes) {
  auto h = handle(config("body_landmark", entry("an_landmark")), "body_landmark");
  const Frame frame = devodtest::gray_frame();
  Quorvex::DB::vector<body_landmark_result_t> out;
  // Five leftover records are more than the two bodies sent, so the count of 2 below shows that
  // the list shrinks to the answer and is not merely overwritten from the front.
  for (int i = 0; i < 5; ++i) out.push_back(body_landmark_result_t());
  // The kit answers each body's corners with the request's "image_id" as their visibility.
  ASSERT_EQ(h->BodyLandmark(frame, boxes({box(1, kLabelFace, 0, 0, 4, 4), box(7, kLabelBody, 2, 3, 10, 20),
                                          box(8, kLabelBody, 5, 5, 6, 6)}),
                            &out),
            0);
  ASSERT_EQ(out.count, 2u) << "exactly the answer's count";
  EXPECT_EQ(out[0].id, 7u);
  EXPECT_EQ(out[0].label, kLabelBody);
  ASSERT_EQ(out[0].points.count, 4u);
  // Point 2 is the corner opposite the origin of box (2, 3, 10, 20): x is 2 + 10 = 12 and y is 3 +
  // 20 = 23.
  EXPECT_FLOAT_EQ(out[0].points[2].x, 12.0f);
  EXPECT_FLOAT_EQ(out[0].points[2].y, 23.0f);
  // The face takes position 0 among the three boxes, so the bodies carry 1 and 2. Numbering the
  // bodies alone would give 0 and 1 here.
  EXPECT_FLOAT_EQ(out[0].points[0].visibility, 1.0f);
  EXPECT_FLOAT_EQ(out[1].points[0].visibility, 2.0f);
  EXPECT_FLOAT_EQ(out[1].points[0].confidence, 1.0f);
  // Without bodies nothing is asked.
  calls("an_landmark");
  // The list still holds two results from the call above, so a count of 0 shows that it is emptied
  // even though the annotator is not asked.
  ASSERT_EQ(h->BodyLandmark(frame, boxes({box(1, kLabelFace, 0, 0, 4, 4), box(2, kLabelVehicle, 0, 0, 9, 9)}), &out), 0);
  EXPECT_EQ(out.count, 0u);
  EXPECT_EQ(calls("an_landmark"), 0);
  EXPECT_EQ(h->BodyLandmark(Frame(), boxes({}), &out), -1);
}

TEST(BodyLandmark, AnswerTargetsWithoutPointsAndFailures) {
  auto s = devodtest::install_scripted("an_landmark_script");
  devodtest::Scripted::Answer a;
  // One body is sent but two targets come back, with ids and a label unlike those of the request.
  // The results have to follow the answer, not the boxes that were asked about.
  a.json = R"({"id": 0, "targets": [{"id": 40, "label": 9}, {"id": 41, "key_points": [{"x": 1.5}]}]})";
  s->answers.push_back(a);
  auto h = handle(config("body_landmark", devodtest::memory_entry("an_landmark_script")), "body_landmark");
  Quorvex::DB::vector<body_landmark_result_t> out;
  ASSERT_EQ(h->BodyLandmark(devodtest::gray_frame(), boxes({box(1, kLabelBody, 0, 0, 4, 4)}), &out), 0);
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(out[0].id, 40u);
  EXPECT_EQ(out[0].label, 9u);
  EXPECT_EQ(out[0].points.count, 0u);
  ASSERT_EQ(out[1].points.count, 1u);
  EXPECT_FLOAT_EQ(out[1].points[0].x, 1.5f);
  EXPECT_FLOAT_EQ(out[1].points[0].y, 0.0f);
  EXPECT_FLOAT_EQ(out[1].points[0].confidence, 0.0f) << "a missing member reads 0";

  struct Case {
    const char* kit;
    int status;
  } cases[] = {{R"({"status": 3})", 3}, {R"({"drop_targets": true})", 75}};
  for (const Case& c : cases) {
    auto hf = handle(config("body_landmark", entry("an_landmark", c.kit)), "body_landmark");
    // In the first round the list still holds the two scripted results, so the zero count also
    // proves that a failing call clears old output.
    EXPECT_EQ(hf->BodyLandmark(devodtest::gray_frame(), boxes({box(1, kLabelBody, 0, 0, 4, 4)}), &out), c.status);
    EXPECT_EQ(out.count, 0u);
  }
  devod_detect_result_list_t in = boxes({box(1, kLabelBody, 0, 0, 4, 4)});
  devod_body_landmark_result_list_t* list = nullptr;
  EXPECT_EQ(devod_body_landmark_process(h.get(), nullptr, nullptr, &list), -1);
  EXPECT_EQ(list, nullptr);
}

TEST(Counter, TheCountAndDensityMapAndWhatAFailureKeeps) {
  auto h = handle(config("counter", entry("an_counter")), "counter");
  const Frame frame = devodtest::gray_frame(20, 20);
  // The painted patch is 3 by 4 pixels, which is where the count of 12 comes from.
  devodtest::paint(frame, 2, 2, 3, 4, 200);
  // Starts at a value the count cannot take by accident, so 12 must have been written by the call.
  float sum = -1;
  Quorvex::Tensor density;
  ASSERT_EQ(h->Counter(frame, &sum, &density), 0);
  EXPECT_FLOAT_EQ(sum, 12.0f);
  ASSERT_TRUE(density.IsValid());
  EXPECT_FLOAT_EQ(*static_cast<float*>(density->data), 0.25f);
  EXPECT_EQ(h->Counter(frame, nullptr, &density), -1);
  EXPECT_EQ(h->Counter(frame, &sum, nullptr), -1);
  EXPECT_EQ(h->Counter(Frame(), &sum, &density), -1);
  // A failing annotator leaves both outputs alone.
  auto failing = handle(config("counter", entry("an_counter", R"({"status": 5})")), "counter");
  // The same two variables are passed again on purpose: they still hold 12 and a valid tensor from
  // the first call, so any write by the failing one would show.
  EXPECT_EQ(failing->Counter(frame, &sum, &density), 5);
  EXPECT_TRUE(density.IsValid());
  EXPECT_FLOAT_EQ(sum, 12.0f);
  // A heat map that is no tensor empties the holder; no targets at all is no error either.
  auto s = devodtest::install_scripted("an_counter_script");
  devodtest::Scripted::Answer a;
  a.json = R"({"id": 0, "targets": [{"sum": 3.5, "heatmap": 5}]})";
  s->answers.push_back(a);
  auto odd = handle(config("counter", devodtest::memory_entry("an_counter_script")), "counter");
  // The holder enters with a valid tensor, so finding it invalid afterwards means the call itself
  // emptied it. The sum in the same target is still taken.
  ASSERT_EQ(odd->Counter(frame, &sum, &density), 0);
  EXPECT_FLOAT_EQ(sum, 3.5f);
  EXPECT_FALSE(density.IsValid());
  // The answer stays in the script after use, so changing its text in place changes what the next
  // call on the same handle receives.
  s->answers.front().json = R"({"id": 0})";
  density = Quorvex::Tensor::Ref(nullptr);
  ASSERT_EQ(odd->Counter(frame, &sum, &density), 0);
  // The sum was 3.5 before this call, so 0 was written by it and is not a leftover. This differs
  // from a failing annotator, which leaves the old sum in place.
  EXPECT_FLOAT_EQ(sum, 0.0f);

  quorvex_tensor_t* out = nullptr;
  float count = 0;
  EXPECT_EQ(devod_counter_process(h.get(), frame.get(), &count, nullptr), -1);
  ASSERT_EQ(devod_counter_process(h.get(), frame.get(), &count, &out), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_FLOAT_EQ(count, 12.0f);
  // The tensor handed out by the C function belongs to the caller and is freed through the address
  // of the pointer.
  quorvex_tensor_free(&out);
}

TEST(Matcher, AModelAnswersThePairs) {
  auto h = handle(config("matcher", entry("an_matcher")), "matcher");
  // Face 3 lies inside body 8, and face 4 at x 100 inside body 9, which spans x 90 to 130. The
  // vehicle shares the first face's box but must not appear in a pair.
  const auto targets = boxes({box(3, kLabelFace, 10, 10, 8, 8), box(8, kLabelBody, 0, 0, 40, 80),
                              box(4, kLabelFace, 100, 10, 8, 8), box(9, kLabelBody, 90, 0, 40, 80),
                              box(5, kLabelVehicle, 10, 10, 8, 8)});
  Quorvex::DB::vector<matcher_result_t> out;
  ASSERT_EQ(h->Matcher(devodtest::gray_frame(), targets, &out), 0);
  ASSERT_EQ(out.count, 2u);
  EXPECT_EQ(out[0].id_a, 3u);
  EXPECT_EQ(out[0].id_b, 8u);
  EXPECT_EQ(out[1].id_a, 4u);
  EXPECT_EQ(out[1].id_b, 9u);
  EXPECT_EQ(out[1].label_b, kLabelBody);
  EXPECT_FLOAT_EQ(out[1].score, 1.0f);
  struct Case {
    const char* kit;
    int status;
  } cases[] = {{R"({"status": 2})", 2}, {R"({"drop_targets": true})", 75}};
  for (const Case& c : cases) {
    auto hf = handle(config("matcher", entry("an_matcher", c.kit)), "matcher");
    // The pairs of the successful call are still in the list in the first round, so the count of 0
    // shows that failure clears them.
    EXPECT_EQ(hf->Matcher(devodtest::gray_frame(), targets, &out), c.status) << c.kit;
    EXPECT_EQ(out.count, 0u);
  }
}

TEST(Matcher, FastModeTiesGoToTheFirstAndOnlyMutualChoicesPair) {
  // Head regions (top third, middle third across) of bodies 8 and 9: (40, 0, 40, 100) and (40, 0, 40, 100).
  struct Case {
    std::vector<detect_result_t> targets;
    // Expected pairs as (id_a, id_b), the face first and the body second.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
  } cases[] = {
      // Two bodies with the same head region: the face picks the first; the second body's best face is the
      // same face, which did not pick it.
      {{box(3, kLabelFace, 50, 10, 10, 10), box(8, kLabelBody, 0, 0, 120, 300), box(9, kLabelBody, 0, 0, 120, 300)},
       {{3, 8}}},
      // Two faces wholly inside one head region: the body picks the first of them.
      {{box(4, kLabelFace, 60, 40, 10, 10), box(3, kLabelFace, 50, 10, 10, 10), box(8, kLabelBody, 0, 0, 120, 300)},
       {{4, 8}}},
      // One column of the face inside the head region: 10 of 100 pixels does not pair, 10 of 90 does.
      {{box(3, kLabelFace, 79, 0, 10, 10), box(8, kLabelBody, 0, 0, 120, 300)}, {}},
      {{box(3, kLabelFace, 79, 0, 9, 10), box(8, kLabelBody, 0, 0, 120, 300)}, {{3, 8}}},
  };
  // The last two rows fix the limit from both sides. A face at x 79 has one column of 10 pixels
  // inside a region that ends at x 80: 10 / 100 = 0.1 is not enough, while 10 / 90, about 0.111,
  // is.
  for (const Case& c : cases) {
    Quorvex::DB::vector<detect_result_t> in;
    for (const auto& t : c.targets) in.push_back(t);
    Quorvex::DB::vector<matcher_result_t> out;
    // The matching is called on the class without a handle or a model, so these cases depend on
    // the box geometry alone.
    ASSERT_EQ(Matcher::fast_match(in, &out), 0);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& m : out) got.emplace_back(m.id_a, m.id_b);
    EXPECT_EQ(got, c.pairs) << c.targets[0].left << "," << c.targets[0].height;
  }
}

TEST(Records, TheAnalysisRecordsKeepTheirLayouts) {
  // These records have fixed sizes that code compiled against them relies on. Adding or reordering
  // a field can change a size and has to be a deliberate step.
  EXPECT_EQ(sizeof(body_landmark_result_t), 24u);
  EXPECT_EQ(sizeof(body_landmark_point_t), 16u);
  EXPECT_EQ(sizeof(carplate_result_t), 24u);
  EXPECT_EQ(sizeof(attribute_item_t), 132u);
  carplate_entry_t plate;
  EXPECT_FLOAT_EQ(plate.score, 1.0f);
}

TEST(DocumentUtilities, EmptyItemsOfAKindAndTheArrayOfAnArrObject) {
  struct Case {
    int kind;
    int object, array, null;
  } cases[] = {{0, 1, 0, 0}, {1, 0, 1, 0}, {2, 0, 0, 1}};
  for (const Case& c : cases) {
    // Kind 0 gives an object, 1 an array and 2 a null item, and each row checks that the other two
    // tests say no. The caller owns the item and deletes it.
    qvon_t* item = qvon_empty_of_kind(c.kind);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(qvon_is_object(item), c.object);
    EXPECT_EQ(qvon_is_array(item), c.array);
    EXPECT_EQ(qvon_is_null(item), c.null);
    qvon_deep_delete(&item);
  }
  devodtest::log_text().clear();
  // Kind 3 is the first value past the known ones; it yields null and a log line instead of some
  // default item.
  EXPECT_EQ(qvon_empty_of_kind(3), nullptr);
  EXPECT_NE(devodtest::log_text().find("Unsupported kValueType Type!"), std::string::npos);

  float values[3] = {1, 2, 3};
  quorvex_array_t* array = quorvex_array_make(7, sizeof(float), 3, values, nullptr, nullptr);
  qvon_t* holder = qvon_create_object();
  qvon_add_item_to_object(holder, "a", qvon_create_ext_object(12, array));
  qvon_add_item_to_object(holder, "n", qvon_create_int(3));
  const qvon_item_ref root{holder, nullptr};
  {
    // The reference lives in an inner scope so that it is dropped before the array is freed
    // through the test's own pointer at the end.
    const auto held = qvon_ref_to_array(root["a"]);
    ASSERT_TRUE(held);
    // The same pointer comes back, so the conversion shares the array and does not copy it.
    EXPECT_EQ(held.get(), array);
    EXPECT_EQ(held->count, 3u);
    // An integer item and a missing key both give an empty reference, so callers can test the
    // result without checking the kind first.
    EXPECT_FALSE(qvon_ref_to_array(root["n"]));
    EXPECT_FALSE(qvon_ref_to_array(root["missing"]));
    // Deleting the document while the reference is held is the point of this block: the third
    // value, 3, must still be readable afterwards.
    qvon_deep_delete(&holder);
    // The shared reference outlives the document.
    EXPECT_FLOAT_EQ(static_cast<float*>(held->data)[2], 3.0f);
  }
  quorvex_array_free(&array);
}

}  // namespace
