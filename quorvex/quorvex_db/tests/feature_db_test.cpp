// Configuration, the stored features and template updating.
#include <gtest/gtest.h>

#include "db_fixture.h"

using namespace dbtest;
using Quorvex::Feature;
using Quorvex::DB::FeatureDB;

// The refused entries include values just past a limit: refine_num passes at 10 and 500 and fails
// at 9 and 501. Some entries test a wrong JSON type rather than a wrong value, such as
// max_elements given as the text "10".
TEST(FeatureDBInit, ConfigurationTable) {
  struct Case {
    const char* config;
    int expected;
  } cases[] = {
      {R"({"search_engine": {"brute_force": {}}})", 0},
      {R"({"search_engine": {"hnsw": {"max_elements": 10}}})", 0},
      {R"({"search_engine": {"hnsw": {"max_elements": 10, "M": 8, "ef_construction": 100, "ef": 20,
           "use_int8": true}}, "criterion": {"refine": {"refine_num": 10}}})", 0},
      {R"({"search_engine": {"brute_force": {}}, "criterion": {"cosine": {}}, "use_template_update": true,
           "update_threshold": 0.5, "update_weight": 0.25, "max_db_size": 7, "feature_model": "x"})", 0},
      {R"({"search_engine": {"brute_force": {}}, "criterion": {"refine": {}}})", 0},
      {R"({"search_engine": {"brute_force": {}}, "criterion": {"refine": {"refine_num": 500}}})", 0},
      {nullptr, -1},
      {"", -1},
      {"not json", -1},
      {"[1]", -1},
      {"{}", -1},
      {R"({"search_engine": {}})", -1},
      {R"({"search_engine": {"flat": {}}})", -1},
      {R"({"search_engine": {"brute_force": {}, "hnsw": {"max_elements": 1}}})", -1},
      {R"({"search_engine": {"brute_force": 1}})", -1},
      {R"({"search_engine": {"hnsw": {}}})", -1},
      {R"({"search_engine": {"hnsw": {"max_elements": 0}}})", -1},
      {R"({"search_engine": {"hnsw": {"max_elements": -5}}})", -1},
      {R"({"search_engine": {"hnsw": {"max_elements": 2.5}}})", -1},
      {R"({"search_engine": {"hnsw": {"max_elements": "10"}}})", -1},
      {R"({"search_engine": {"hnsw": {"max_elements": 10, "M": 1}}})", -1},
      {R"({"search_engine": {"hnsw": {"max_elements": 10, "ef": 0}}})", -1},
      {R"({"search_engine": {"hnsw": {"max_elements": 10, "use_int8": 1}}})", -1},
      {R"({"search_engine": {"brute_force": {}}, "criterion": {"refine": {"refine_num": 9}}})", -1},
      {R"({"search_engine": {"brute_force": {}}, "criterion": {"refine": {"refine_num": 501}}})", -1},
      {R"({"search_engine": {"brute_force": {}}, "criterion": {"euclid": {}}})", -1},
      {R"({"search_engine": {"brute_force": {}}, "db_name": 3})", -1},
      {R"({"search_engine": {"brute_force": {}}, "use_template_update": "yes"})", -1},
      {R"({"search_engine": {"brute_force": {}}, "update_weight": 1.5})", -1},
      {R"({"search_engine": {"brute_force": {}}, "update_threshold": "high"})", -1},
  };
  for (const Case& c : cases) {
    // A fresh database for each entry, so that no result depends on an earlier Init.
    FeatureDB db;
    // Streaming a null char pointer is undefined, hence the substitute text for the null entry.
    EXPECT_EQ(db.Init(c.config), c.expected) << (c.config ? c.config : "(null)");
  }
}

TEST(FeatureDBInit, CallsBeforeInitAreRefused) {
  FeatureDB db;
  Feature f = MakeFeature({1.f, 0.f});
  Quorvex::DB::vector<std::string> ids;
  float score;
  Feature out;
  EXPECT_EQ(db.Add(f, "1"), Quorvex::DB::kFeatureDBNotInitialized);
  EXPECT_EQ(db.Search(f, 1, &ids, &score), Quorvex::DB::kFeatureDBNotInitialized);
  EXPECT_EQ(db.Get("1", &out), Quorvex::DB::kFeatureDBNotInitialized);
  EXPECT_EQ(db.Save(), Quorvex::DB::kFeatureDBNotInitialized);
  // GetCount has no status to return, so an uninitialised database counts as empty.
  EXPECT_EQ(db.GetCount(), 0u);
}

struct EngineConfig {
  std::string name;
  std::string config;
};
// GoogleTest finds this by argument lookup and prints the short name for the parameter instead of
// its own default rendering.
void PrintTo(const EngineConfig& c, std::ostream* os) { *os << c.name; }

class Engines : public ::testing::TestWithParam<EngineConfig> {};

// Runs the same steps on each configured engine, since the status codes and stored values must not
// depend on the engine. The steps build on each other: later checks rely on which ids the earlier
// calls left behind.
TEST_P(Engines, AddReplaceDeleteGet) {
  FeatureDB db;
  ASSERT_EQ(db.Init(GetParam().config.c_str()), 0);
  const std::vector<float> a = Unit({1, 2, 3}), b = Unit({-1, 0, 2});
  EXPECT_EQ(db.Add(MakeFeature(a, 7), "10"), 0);
  EXPECT_EQ(db.Add(MakeFeature(b), "11"), 0);
  // Add never overwrites. The Get of "10" below still returns a, which shows that the refused call
  // changed nothing.
  EXPECT_EQ(db.Add(MakeFeature(b), "10"), Quorvex::DB::kFeatureDBExists);
  // The features already stored have fixed the dimension at 3, so a two-element feature is
  // refused.
  EXPECT_EQ(db.Add(MakeFeature({1, 0}), "12"), Quorvex::DB::kFeatureDBInvalidArgument);  // dimension
  EXPECT_EQ(db.Add(MakeFeature({0, 0, 0}), "12"), Quorvex::DB::kFeatureDBInvalidArgument);
  EXPECT_EQ(db.Add(Feature(), "12"), Quorvex::DB::kFeatureDBInvalidArgument);
  EXPECT_EQ(db.GetCount(), 2u);

  Feature got;
  ASSERT_EQ(db.Get("10", &got), 0);
  // Compared exactly: the store must return the original floats even when the graph holds 8-bit
  // values.
  EXPECT_EQ(Values(got), a);
  EXPECT_EQ(got.Raw()->version, 7u);
  got.Raw()->data[0] = 100.f;  // a copy: the store is not touched
  ASSERT_EQ(db.Get("10", &got), 0);
  EXPECT_EQ(Values(got), a);
  EXPECT_EQ(db.Get("99", &got), Quorvex::DB::kFeatureDBNotFound);
  EXPECT_EQ(db.Get("10", nullptr), Quorvex::DB::kFeatureDBInvalidArgument);

  // The counterpart of Add: Replace needs an id that is already present, and the new feature must
  // keep the dimension.
  EXPECT_EQ(db.Replace(MakeFeature(b), "10"), 0);
  ASSERT_EQ(db.Get("10", &got), 0);
  EXPECT_EQ(Values(got), b);
  EXPECT_EQ(db.Replace(MakeFeature(a), "99"), Quorvex::DB::kFeatureDBNotFound);
  EXPECT_EQ(db.Replace(MakeFeature({1, 1}), "10"), Quorvex::DB::kFeatureDBInvalidArgument);

  EXPECT_EQ(db.Delete("11"), 0);
  EXPECT_EQ(db.Delete("11"), Quorvex::DB::kFeatureDBNotFound);
  EXPECT_EQ(db.GetCount(), 1u);
  EXPECT_EQ(db.Add(MakeFeature(a), "11"), 0);  // the freed place is used again
  ASSERT_EQ(db.Get("11", &got), 0);
  EXPECT_EQ(Values(got), a);

  EXPECT_EQ(db.Clear(), 0);
  EXPECT_EQ(db.GetCount(), 0u);
  EXPECT_EQ(db.Get("10", &got), Quorvex::DB::kFeatureDBNotFound);
  EXPECT_EQ(db.Add(MakeFeature({0.f, 1.f}), "20"), 0);  // a new dimension after Clear
}

// Each case starts from a new database and offers the same probe, so only the settings and the
// remap table decide whether template "1" moves.
TEST_P(Engines, TemplateUpdatePolicy) {
  const std::vector<float> stored = Unit({1, 0, 0, 0}), probe = Unit({0.8f, 0.6f, 0, 0});  // similarity 0.8
  struct Case {
    std::string settings;
    bool with_remap;
    bool changes;
  } cases[] = {
      {"", false, false},  // off by default
      {R"(, "use_template_update": true)", false, false},  // threshold 1 not reached
      {R"(, "use_template_update": true, "update_threshold": 0.79, "update_weight": 0.5)", false, true},
      {R"(, "use_template_update": true, "update_threshold": 0.81, "update_weight": 0.5)", false, false},
      // remapped: 0.8 -> 0.95 reaches 0.9 although the raw score does not
      {R"(, "use_template_update": true, "update_threshold": 0.9, "update_weight": 0.5)", true, true},
  };
  // The score 0.8 lies halfway between the source points 0.6 and 1, so it maps halfway between 0.9
  // and 1, to 0.95.
  Quorvex::DB::remap_score_t remap;
  for (float s : {0.f, 0.6f, 1.f}) remap.src_points.push_back(s);
  for (float s : {0.f, 0.9f, 1.f}) remap.dst_points.push_back(s);
  for (const Case& c : cases) {
    std::string config = GetParam().config;
    // Puts the settings just before the closing brace of the configuration, which is why each
    // non-empty one starts with a comma.
    config.insert(config.size() - 1, c.settings);
    FeatureDB db;
    ASSERT_EQ(db.Init(config.c_str()), 0) << config;
    ASSERT_EQ(db.Add(MakeFeature(stored), "1"), 0);
    // Orthogonal to both the template and the probe; it gives the search below a wrong answer to
    // choose.
    ASSERT_EQ(db.Add(MakeFeature(Unit({0, 0, 1, 0})), "2"), 0);
    // A skipped update also returns 0, so only the stored values read back below tell whether it
    // took place.
    ASSERT_EQ(db.UpdateTemplate(MakeFeature(probe), "1", c.with_remap ? &remap : nullptr), 0) << config;
    Feature got;
    ASSERT_EQ(db.Get("1", &got), 0);
    // With weight 0.5 the new template is the midpoint of (1, 0) and (0.8, 0.6), which is (0.9,
    // 0.3), scaled back to unit length.
    const std::vector<float> expected = c.changes ? Unit({0.9f, 0.3f, 0, 0}) : stored;
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got.Raw()->data[i], expected[i], 1e-6f) << config;
    if (c.changes) {  // the engine searches the new template
      Quorvex::DB::vector<std::string> ids;
      float score = -1;
      ASSERT_EQ(db.Search(MakeFeature(expected), 1, &ids, &score), 0);
      EXPECT_EQ(ids[0], "1");
      // The tolerance demands a score from the full floats. In 8-bit form this vector is about
      // (120, 40), and 16000 / 127^2 is only 0.992.
      EXPECT_NEAR(score, 1.f, 1e-5f);
    }
    // The refusals below are checked only for cases that switch updating on.
    if (c.settings.empty()) continue;
    EXPECT_EQ(db.UpdateTemplate(MakeFeature(probe), "9", nullptr), Quorvex::DB::kFeatureDBNotFound);
    EXPECT_EQ(db.UpdateTemplate(MakeFeature({1, 0}), "1", nullptr), Quorvex::DB::kFeatureDBInvalidArgument);
  }
}

// The last argument turns each configuration's name into the test name's suffix, so names may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(FeatureDB, Engines,
                         ::testing::Values(EngineConfig{"brute_force", BruteConfig()},
                                           EngineConfig{"hnsw", HnswConfig("", 100)},
                                           EngineConfig{"hnsw_int8", HnswConfig("", 100, R"(, "use_int8": true)")}),
                         [](const auto& info) { return info.param.name; });

TEST(FeatureDBHnsw, MaxElementsBoundsTheLiveFeaturesOnly) {
  FeatureDB db;
  ASSERT_EQ(db.Init(HnswConfig("", 3000).c_str()), 0);
  // 3001 vectors give 150 centres, and vector 3000 falls to centre 0 along with 0, 150, 300 and so
  // on. The feature added last therefore has close neighbours to compete with.
  const auto base = RandomUnits(3001, 16, 5);
  for (size_t i = 0; i < 3000; ++i) ASSERT_EQ(db.Add(MakeFeature(base[i]), std::to_string(i)), 0) << i;
  // All 3000 places hold live features, so one more is refused until something is deleted.
  EXPECT_EQ(db.Add(MakeFeature(base[3000]), "3000"), Quorvex::DB::kFeatureDBFull);
  // Deleting makes room; the new feature is found, the deleted one never again.
  ASSERT_EQ(db.Delete("17"), 0);
  ASSERT_EQ(db.Add(MakeFeature(base[3000]), "3000"), 0);
  Quorvex::DB::vector<std::string> ids;
  // One score is written per hit, so the array needs room for the k of 5 asked for below.
  float scores[5];
  ASSERT_EQ(db.Search(MakeFeature(base[3000]), 5, &ids, scores), 0);
  EXPECT_EQ(ids[0], "3000");
  // Querying with the deleted vector itself is the hardest check: were it still searchable, it
  // would be the best match.
  ASSERT_EQ(db.Search(MakeFeature(base[17]), 5, &ids, scores), 0);
  for (const std::string& id : ids) EXPECT_NE(id, "17");
}
