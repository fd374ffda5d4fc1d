// Liveness scores of aligned faces: the kind from the plug-in name, single and paired targets, the argument
// checks and the answer checks, through the handle and the C function.
#include "modules_support.h"
#include "api/devod_api_c.h"
#include "modules/liveness/liveness.h"

namespace {

using namespace antest;

// The plug-in name is also the library's file name, because entry() builds the path from it.
std::string config(const std::string& plugin, const std::string& kit = "{}") {
  return R"({"modules": {"liveness": {"module": "l"}}, "models": {"l": )" + entry(plugin, kit) + "}}";
}

TEST(Liveness, ThePluginNameChoosesTheKind) {
  struct Case {
    std::string plugin;
    int status;
    const char* log;
  } cases[] = {{"liveness", 0, nullptr},
               {"live2i", 0, nullptr},
               {"live3d", 0, nullptr},
               {"an_feature", 75, "liveness plugin doesn't match (an_feature)"},
               // A library registering "liveness" does not open under "Liveness".
               {"Liveness", 75, "annotator.IsValid()"}};
  // Counts the rows that came up, so those rows must stay in the order of the modes: "liveness" 0,
  // "live2i" 1, "live3d" 2. Failing rows do not advance it.
  int mode = 0;
  for (const Case& c : cases) {
    devodtest::log_text().clear();
    std::string text = config(c.plugin);
    // The entry is written by hand because entry() would look for a library file called
    // "Liveness". Here the file exists and only the registered name differs in case.
    if (c.plugin == "Liveness")
      text = R"({"modules": {"liveness": {"module": "l"}}, "models": {"l": {"plugin": "Liveness", "plugin_lib": ")" +
             kit_path("liveness") + R"("}}})";
    int status = 0;
    auto h = handle(text, "liveness", &status);
    EXPECT_EQ(status, c.status) << c.plugin;
    if (c.log) {
      EXPECT_NE(devodtest::log_text().find(c.log), std::string::npos) << c.plugin;
    }
    if (status == 0) {
      // A separate module is initialised straight from the parsed text so that its mode can be
      // read.
      Liveness module;
      const Quorvex::Qvon::Value doc = qvon_parse_string(text);
      ASSERT_EQ(module.init(doc.Ref()), 0);
      EXPECT_EQ(module.mode(), mode++);
    }
  }
}

TEST(Liveness, ArgumentsAreCheckedInOrderAndScoresFollowTheFaces) {
  const Frame one = devodtest::gray_frame(40, 20), two = devodtest::gray_frame(24, 20);
  // The first faces carry 5, 6 and 7 key points and start at x 1, 2 and 3; the others start at 10,
  // 20 and 30. The score therefore tells which list and which value was used.
  const auto three = faces({face(1, 5, 1.0f), face(2, 6, 2.0f), face(3, 7, 3.0f)});
  const auto other = faces({face(1, 5, 10.0f), face(2, 5, 20.0f), face(3, 5, 30.0f)});
  const auto none = faces({});
  struct Case {
    const char* plugin;
    const Frame* second;
    const Quorvex::DB::vector<align_result_t>* faces1;
    const Quorvex::DB::vector<align_result_t>* faces2;
    bool scores;
    int status;
    // For one frame, 5 points and width 40 give 5 + 0.040 = 5.04. For two frames the score is the
    // second target's first x, plus 40 / 1000, plus 24 / 1000000: 10 + 0.04 + 0.000024 =
    // 10.040024.
    std::vector<float> expect;  // empty: the scores stay untouched
  } cases[] = {
      // Single frames: frame 2 and faces 2 are not needed; width / 1000 + key points.
      {"liveness", nullptr, &three, &none, true, 0, {5.04f, 6.04f, 7.04f}},
      {"live2i", nullptr, &three, &none, true, -1, {}},
      {"live3d", &two, &three, &none, false, -1, {}},
      {"live2i", &two, &three, &other, true, 0, {10.040024f, 20.040024f, 30.040024f}},
      // Without second faces each pair's second target is the first one again, on frame 2.
      {"live3d", &two, &three, &none, true, 0, {1.040024f, 2.040024f, 3.040024f}},
      {"live2i", &two, &none, &none, true, 0, {}},
  };
  for (const Case& c : cases) {
    auto h = handle(config(c.plugin), "liveness");
    // The value -7 marks slots that were not written, so a refused call or an empty face list must
    // leave all three at -7.
    float scores[3] = {-7, -7, -7};
    // A row without a second frame passes an empty Frame, which is fine for "liveness" but makes
    // "live2i" return -1.
    const int status = h->Liveness(one, c.second ? *c.second : Frame(), *c.faces1, *c.faces2, c.scores ? scores : nullptr);
    EXPECT_EQ(status, c.status) << c.plugin;
    for (int i = 0; i < 3; ++i)
      EXPECT_FLOAT_EQ(scores[i], c.expect.empty() ? -7.0f : c.expect[static_cast<size_t>(i)]) << c.plugin << " " << i;
  }
  // Second faces of another length than the first.
  auto h = handle(config("live2i"), "liveness");
  float scores[3] = {-7, -7, -7};
  // Three first faces against two second ones cannot be paired, which differs from an empty second
  // list, where the first faces stand in.
  EXPECT_EQ(h->Liveness(one, two, three, faces({face(1, 5), face(2, 5)}), scores), -1);
  EXPECT_EQ(h->Liveness(Frame(), two, three, none, scores), -1);
}

TEST(Liveness, AnswersThatCannotBeLaidOntoTheFacesWriteNothing) {
  struct Case {
    const char* kit;
    int status;
  } cases[] = {{R"({"count_delta": -1})", 75}, {R"({"count_delta": 1})", 75}, {R"({"drop_targets": true})", 75},
               {R"({"status": 9})", 9}};
  // With two faces, a delta of -1 leaves a face without a score and +1 gives three scores for two
  // slots. Both are refused before the first write, because the caller's array has no length of
  // its own to check against.
  for (const Case& c : cases) {
    auto h = handle(config("liveness", c.kit), "liveness");
    float scores[2] = {-7, -7};
    EXPECT_EQ(h->Liveness(devodtest::gray_frame(), Frame(), faces({face(1, 5), face(2, 5)}), faces({}), scores),
              c.status)
        << c.kit;
    EXPECT_FLOAT_EQ(scores[0], -7.0f) << c.kit;
    EXPECT_FLOAT_EQ(scores[1], -7.0f) << c.kit;
  }
}

TEST(Liveness, TheCFunctionTakesANullSecondList) {
  devod_handle_t h = nullptr;
  const char* names[] = {"liveness"};
  ASSERT_EQ(devod_handle_create(config("live2i").c_str(), 1, names, &h), 0);
  const Frame one = devodtest::gray_frame(40, 20), two = devodtest::gray_frame(24, 20);
  devod_align_result_list_t in = faces({face(1, 5, 2.0f)});
  float score = 0;
  EXPECT_EQ(devod_face_liveness_process(nullptr, one.get(), two.get(), &in, nullptr, &score), -2);
  EXPECT_EQ(devod_face_liveness_process(h, one.get(), two.get(), nullptr, nullptr, &score), 75);
  // A null second list acts like an empty one, so the first face is used again on frame 2: 2 +
  // 0.04 + 0.000024 = 2.040024. A null first list is an error instead.
  ASSERT_EQ(devod_face_liveness_process(h, one.get(), two.get(), &in, nullptr, &score), 0);
  EXPECT_FLOAT_EQ(score, 2.040024f);
  devod_handle_release(h);
}

}  // namespace
