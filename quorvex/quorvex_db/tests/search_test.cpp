// Search against an exact reference computed here, for every engine setting.
#include <gtest/gtest.h>

#include <set>

#include "db_fixture.h"

using namespace dbtest;
using Quorvex::DB::FeatureDB;

namespace {

// One engine setting to run the shared test with. The name becomes part of the gtest test name, so
// it must be unique and made of letters, digits and underscores.
struct EngineCase {
  std::string name;
  std::string config;
  double min_recall;  // of the top 10 against the exact reference
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of EngineCase;
// a failure then prints the short name instead of the raw bytes.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class SearchAgainstReference : public ::testing::TestWithParam<EngineCase> {};

// Share of the wanted ids that were found, whatever their order: 9 of 10 gives 0.9. An empty
// reference counts as fully met, which also avoids dividing by zero.
double Recall(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::set<std::string> w(want.begin(), want.end());
  size_t hit = 0;
  for (const auto& id : got) hit += w.count(id);
  return want.empty() ? 1.0 : double(hit) / want.size();
}

TEST_P(SearchAgainstReference, AgreesWithExactScan) {
  const size_t n = 3000, d = 64, queries = 100, k = 10;
  const auto base = RandomUnits(n, d, 1);
  FeatureDB db;
  ASSERT_EQ(db.Init(GetParam().config.c_str()), 0);
  // The id is the decimal index into base, which lets the checks below turn a returned id back
  // into its vector.
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(db.Add(MakeFeature(base[i]), std::to_string(i)), 0);

  // Delete every third feature, so the engines also work around holes.
  std::vector<bool> live(n, true);
  // Removes 0, 3, ..., 2997, which is 1000 of 3000. The 2000 left are far more than k, so each
  // search below must fill all k places.
  for (size_t i = 0; i < n; i += 3) {
    ASSERT_EQ(db.Delete(std::to_string(i)), 0);
    live[i] = false;
  }
  const auto probes = RandomUnits(queries, d, 2);
  double recall = 0;
  for (const auto& q : probes) {
    Quorvex::DB::vector<std::string> ids;
    std::vector<float> scores(k, -1.f);
    ASSERT_EQ(db.Search(MakeFeature(q), int(k), &ids, scores.data()), 0);
    // Asserted before the loop below, which reads ids[j] for every j under k.
    ASSERT_EQ(ids.count, k);
    const std::vector<std::string> want = ReferenceTopK(base, live, q, k);
    recall += Recall(Ids(ids), want);
    for (size_t j = 0; j < k; ++j) {
      const size_t idx = std::stoul(ids[j]);
      // A bound below 1.0 lets an engine miss a neighbour, but a deleted id is a failure under
      // every setting.
      ASSERT_TRUE(live[idx]) << "deleted id " << idx << " returned";
      // This holds for the int8 settings too: the score handed out has to match the float dot
      // product, not a quantised estimate of it.
      EXPECT_NEAR(scores[j], DotOf(base[idx], q), 1e-5f) << "scores are the exact similarities";
      if (j > 0) {
        EXPECT_GE(scores[j - 1], scores[j]) << "best first";
      }
    }
  }
  // Mean over the probes, so a bound of 0.97 asks for 9.7 of the 10 true neighbours on average and
  // single queries may do worse.
  recall /= queries;
  EXPECT_GE(recall, GetParam().min_recall);
  // Comparing floating-point values for equality works here: a full match adds exactly 1.0 per
  // query, and 100.0 / 100 is exactly 1.0.
  if (GetParam().min_recall == 1.0) {
    EXPECT_EQ(recall, 1.0);
  }
}

// The 3000 in the settings matches n in the test body, so change them together. The bound is
// lowest where "ef" is only 10, no more than the number of results asked for.
INSTANTIATE_TEST_SUITE_P(
    FeatureDB, SearchAgainstReference,
    ::testing::Values(EngineCase{"brute_force", BruteConfig(), 1.0},
                      EngineCase{"hnsw", HnswConfig("", 3000), 0.97},
                      EngineCase{"hnsw_small_ef", HnswConfig("", 3000, R"(, "M": 8, "ef": 10)"), 0.4},
                      EngineCase{"hnsw_int8", HnswConfig("", 3000, R"(, "use_int8": true)"), 0.95},
                      EngineCase{"hnsw_int8_refine",
                                 R"({"search_engine": {"hnsw": {"max_elements": 3000, "use_int8": true,
                                     "ef": 50}}, "criterion": {"refine": {"refine_num": 200}}})",
                                 0.97}),
    [](const auto& info) { return info.param.name; });

TEST(FeatureDBSearch, WritesExactlyMinOfTopKAndCount) {
  for (const std::string& config : {BruteConfig(), HnswConfig("", 50)}) {
    FeatureDB db;
    ASSERT_EQ(db.Init(config.c_str()), 0);
    const auto base = RandomUnits(3, 8, 3);
    Quorvex::DB::vector<std::string> ids;
    // An entry left from before, to show that Search replaces the list instead of appending to it.
    ids.push_back("stale");
    float scores[10];
    // No score checked here comes near -1, so a slot that still holds it was not written.
    std::fill(scores, scores + 10, -1.f);
    ASSERT_EQ(db.Search(MakeFeature(base[0]), 10, &ids, scores), 0);  // empty database
    EXPECT_EQ(ids.count, 0u);
    EXPECT_EQ(scores[0], -1.f);

    for (size_t i = 0; i < 3; ++i) ASSERT_EQ(db.Add(MakeFeature(base[i]), "id" + std::to_string(i)), 0);
    ASSERT_EQ(db.Search(MakeFeature(base[1]), 10, &ids, scores), 0);
    ASSERT_EQ(ids.count, 3u) << config;
    EXPECT_EQ(ids[0], "id1");
    EXPECT_NEAR(scores[0], 1.f, 1e-5f);
    for (int j = 3; j < 10; ++j) EXPECT_EQ(scores[j], -1.f) << "slot " << j << " untouched";

    // The list held three ids from the search before and has to shrink to two.
    ASSERT_EQ(db.Search(MakeFeature(base[1]), 2, &ids, scores), 0);
    EXPECT_EQ(ids.count, 2u);

    // A query of another length than its unit vector scores the same (cosine).
    std::vector<float> longer = base[2];
    // Against the stored unit vector the plain dot product would now be 3, so a score of 1 shows
    // that the query's length is divided out.
    for (float& x : longer) x *= 3.f;
    ASSERT_EQ(db.Search(MakeFeature(longer), 1, &ids, scores), 0);
    EXPECT_EQ(ids[0], "id2");
    EXPECT_NEAR(scores[0], 1.f, 1e-5f);

    // One bad argument at a time: no results asked for, no id list, no score array, a query of 2
    // values against stored ones of 8, and a feature without data.
    EXPECT_EQ(db.Search(MakeFeature(base[0]), 0, &ids, scores), Quorvex::DB::kFeatureDBInvalidArgument);
    EXPECT_EQ(db.Search(MakeFeature(base[0]), 1, nullptr, scores), Quorvex::DB::kFeatureDBInvalidArgument);
    EXPECT_EQ(db.Search(MakeFeature(base[0]), 1, &ids, nullptr), Quorvex::DB::kFeatureDBInvalidArgument);
    EXPECT_EQ(db.Search(MakeFeature({1.f, 0.f}), 1, &ids, scores), Quorvex::DB::kFeatureDBInvalidArgument);
    EXPECT_EQ(db.Search(Quorvex::Feature(), 1, &ids, scores), Quorvex::DB::kFeatureDBInvalidArgument);
  }
}

// Deleting nearly everything leaves a graph whose entry points are mostly dead; results stay complete.
TEST(FeatureDBSearch, HnswAfterHeavyDeletionStillReturnsEveryLiveMatch) {
  const size_t n = 2000, d = 32;
  const auto base = RandomUnits(n, d, 9);
  FeatureDB db;
  ASSERT_EQ(db.Init(HnswConfig("", n, R"(, "ef": 10)").c_str()), 0);
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(db.Add(MakeFeature(base[i]), std::to_string(i)), 0);
  std::vector<bool> live(n, false);
  for (size_t i = 0; i < n; ++i) {
    // Keeps 5, 102, ..., 1945, that is 5 + 97 * j for j = 0 to 20, hence the 21 expected below.
    if (i % 97 == 5) {
      live[i] = true;
    } else {
      ASSERT_EQ(db.Delete(std::to_string(i)), 0);
    }
  }
  ASSERT_EQ(db.GetCount(), 21u);
  Quorvex::DB::vector<std::string> ids;
  float scores[30];
  // Asks for 30, above both the 21 live features and the "ef" of 10; a search that stopped at 10
  // candidates would come back short.
  ASSERT_EQ(db.Search(MakeFeature(base[5]), 30, &ids, scores), 0);
  ASSERT_EQ(ids.count, 21u);
  // Compares the whole list in order, not just the share found as Recall does.
  EXPECT_EQ(Ids(ids), ReferenceTopK(base, live, base[5], 30));
}

}  // namespace
