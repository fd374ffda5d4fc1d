// vistra_mdb over the comparator test annotator, with the feature-network stand-in for dimension probes.
#include <math.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mkmodel.h"
#include "feature_support.h"
#include "vistra.h"

namespace {

// The trailing slash is part of the value, because config() pastes it into the JSON unchanged.
const std::string kPlugins = COMPARATOR_PLUGIN_DIR "/";

std::string feature_model(int dimension, const std::string& alias = "feat") {
  const std::string dir = "/tmp/vistra_mdb_" + std::to_string(getpid()) + "_" + std::to_string(dimension) + alias;
  std::string error;
  EXPECT_TRUE(mkmodel::write_container(mkmodel::feature_container(dimension, alias), mkmodel::Format::Folder, dir,
                                       &error))
      << error;
  return "folder://" + dir;
}

// The same stand-in without a usable score remap table.
std::string feature_model_without_remap(int dimension) {
  // The dimension is not part of this path, so calls with different dimensions in one process
  // share the folder.
  const std::string dir = "/tmp/vistra_mdb_" + std::to_string(getpid()) + "_noremap";
  mkmodel::Container c = mkmodel::feature_container(dimension);
  // The two lists are matched as plain text, spacing included, and become "[]". The JSON stays
  // well formed, which lets creation succeed and moves the failure to the search.
  for (auto& entry : c)
    if (entry.name == "parameters.json")
      for (const std::string list : {"[-1, 0, 1]", "[0, 50, 100]"}) {
        const size_t at = entry.bytes.find(list);
        if (at != std::string::npos) entry.bytes.replace(at, list.size(), "[]");
      }
  std::string error;
  EXPECT_TRUE(mkmodel::write_container(c, mkmodel::Format::Folder, dir, &error)) << error;
  return "folder://" + dir;
}

// Takes bare members without the outer braces and puts "plugin_path" and a comma before them, so
// an empty argument would not give valid JSON.
std::string config(const std::string& members) {
  return R"({"plugin_path": ")" + kPlugins + "\", " + members + "}";
}

using feature_support::record;
using feature_support::unit;

// Owns one database for the length of a test. The constructor uses EXPECT because ASSERT does not
// compile in constructors; after a failed creation the test goes on, and the destructor then
// passes destroy whatever create left in the handle.
struct Mdb {
  vistra_mdb_t* db = nullptr;
  explicit Mdb(const std::string& members) {
    EXPECT_EQ(vistra_mdb_create(config(members).c_str(), &db), 0) << members;
  }
  ~Mdb() { vistra_mdb_destroy(db); }
};

// Refused settings give -1, while settings that are well formed but name a device that cannot be
// opened give -4. The "dsp" rows show the border: without "cmp_model" and "id" the answer is -1,
// with them the device is tried.
TEST(VistraMdb, CreateChecksAndDimensionProbe) {
  struct Case {
    std::string members;
    int32_t code;
  } cases[] = {
      {R"("max_block_num": 2, "device": "cpu", "dim": 256)", -1},
      {R"("block_size": 0, "max_block_num": 2, "device": "cpu", "dim": 256)", -1},
      {R"("block_size": 2, "max_block_num": 2, "device": 1, "dim": 256)", -1},
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu", "dim": 200)", -1},
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu", "dim": 0)", -1},
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu")", -1},
      {R"("block_size": 2, "max_block_num": 2, "device": "gpu", "dim": 256)", -1},
      {R"("block_size": 2, "max_block_num": 2, "device": "dsp", "dim": 256)", -1},
      // A dsp device cannot be opened by the test comparator.
      {R"("block_size": 2, "max_block_num": 2, "device": "dsp", "cmp_model": "m", "id": 0, "dim": 256)", -4},
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu", "dim": 256)", 0},
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu", "feature_model": ")" + feature_model(384) + "\"", 0},
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu", "feature_model": ")" + feature_model(200) + "\"",
       -1},
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu", "feature_model": ")" + feature_model(256, "emb") +
           "\"",
       -1},
      // Both: "dim" is taken as it stands, without the probe.
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu", "dim": 200, "feature_model": ")" +
           feature_model(256) + "\"",
       0},
      {R"("block_size": 2, "max_block_num": 2, "device": "cpu", "feature_model": "folder:///nonexistent")", -1},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that a refused case hands destroy no handle left from the case
    // before.
    vistra_mdb_t* db = nullptr;
    EXPECT_EQ(vistra_mdb_create(config(c.members).c_str(), &db), c.code) << c.members;
    vistra_mdb_destroy(db);
  }
  vistra_mdb_t* db = nullptr;
  // Passed without config(), which would close the brace and add members.
  EXPECT_EQ(vistra_mdb_create("{", &db), -1);
  EXPECT_EQ(vistra_mdb_destroy(nullptr), -1);

  // The probed dimension is the database's.
  Mdb m(R"("block_size": 2, "max_block_num": 2, "device": "cpu", "feature_model": ")" + feature_model(384) + "\"");
  // One vector matches the probed 384 and one does not. The second being refused shows that the
  // model's dimension is enforced, as no "dim" was given.
  std::vector<float> a = unit(384, 1), b = unit(256, 2);
  vistra_feature_t fa = record(a), fb = record(b);
  EXPECT_EQ(vistra_mdb_add(m.db, 1, &fa), 0);
  EXPECT_EQ(vistra_mdb_add(m.db, 2, &fb), -1);
}

// Two blocks of two slots hold four vectors, so ids 0 to 3 fit and the fifth add answers -1000, a
// code apart from the -1 of bad arguments.
TEST(VistraMdb, AddLimitsIdsAndQuery) {
  Mdb m(R"("block_size": 2, "max_block_num": 2, "device": "cpu", "dim": 256)");
  std::vector<std::vector<float>> v;
  for (unsigned i = 0; i < 5; ++i) v.push_back(unit(256, 10 + i));
  for (int32_t i = 0; i < 4; ++i) {
    vistra_feature_t f = record(v[size_t(i)]);
    ASSERT_EQ(vistra_mdb_add(m.db, i, &f), 0);
  }
  vistra_feature_t f4 = record(v[4]);
  EXPECT_EQ(vistra_mdb_add(m.db, 4, &f4), -1000);
  // Frees a slot, so that the -1 answers below come from the id or the vector and not from a full
  // database.
  ASSERT_EQ(vistra_mdb_remove(m.db, 3), 0);
  EXPECT_EQ(vistra_mdb_add(m.db, 0, &f4), -1);      // already stored
  EXPECT_EQ(vistra_mdb_replace(m.db, 9, &f4), -1);  // not stored
  EXPECT_EQ(vistra_mdb_remove(m.db, 9), -1);
  std::vector<float> half = v[0];
  // Halving the components halves the length to 0.5, which the unit-length check has to notice.
  for (float& x : half) x *= 0.5f;
  vistra_feature_t fh = record(half);
  for (int32_t id : {-1}) {
    EXPECT_EQ(vistra_mdb_add(m.db, id, &f4), -1);
    EXPECT_EQ(vistra_mdb_remove(m.db, id), -1);
  }
  EXPECT_EQ(vistra_mdb_add(m.db, 5, &fh), -1);  // not unit length
  ASSERT_EQ(vistra_mdb_replace(m.db, 0, &f4), 0);
  vistra_feature_t* out = nullptr;
  ASSERT_EQ(vistra_mdb_query(m.db, 0, &out), 0);
  ASSERT_EQ(out->dimension, 256);
  for (int i = 0; i < 256; ++i) {
    // Values are stored as int8 steps of 1/128, so a returned value times 128 is a whole number.
    // Multiplying by a power of two is exact in float, which allows a comparison without
    // tolerance.
    EXPECT_EQ(out->data[i] * 128.0f, roundf(out->data[i] * 128.0f));
    // Rounding to the nearest step is off by at most half a step, 0.5 / 128 or about 0.0039. The
    // 1e-6 covers float error.
    EXPECT_NEAR(out->data[i], v[4][size_t(i)], 0.5f / 128 + 1e-6f);
  }
  EXPECT_EQ(vistra_mdb_release(nullptr, out), 0);
  EXPECT_EQ(vistra_mdb_query(m.db, 3, &out), -1);
  int32_t count = 0;
  ASSERT_EQ(vistra_mdb_size(m.db, &count), 0);
  // Four adds less one removal. Neither the replacement nor the refused calls change the count.
  EXPECT_EQ(count, 3);
}

// Reference: quantise as the store does, score every stored feature, best first (lower slot on ties).
struct Stored {
  int32_t id;
  // Kept as it was added, unquantised; q8() is applied when the reference score is worked out.
  std::vector<float> v;
};

// 0.5 becomes 64 and -1.0 becomes -128, but 1.0 would be 128, which int8 cannot hold, so it is
// clamped to 127. The clamp has to come before the cast.
int8_t q8(float v) { return int8_t(std::max(-128.0f, std::min(127.0f, roundf(v * 128.0f)))); }

TEST(VistraMdb, SearchAcrossBlocksAfterRemovals) {
  Mdb m(R"("block_size": 4, "max_block_num": 8, "device": "cpu", "dim": 128)");
  std::vector<Stored> stored;
  // Nineteen vectors fill four blocks of four and put three in a fifth, so the best five of a
  // query have to be merged from several blocks.
  for (int32_t i = 0; i < 19; ++i) {
    stored.push_back({100 + i, unit(128, 50 + unsigned(i))});
    vistra_feature_t f = record(stored.back().v);
    ASSERT_EQ(vistra_mdb_add(m.db, 100 + i, &f), 0);
  }
  // The reference list drops the same ids, which leaves 15 on both sides.
  for (int32_t id : {103, 118, 100, 110}) {
    ASSERT_EQ(vistra_mdb_remove(m.db, id), 0);
    stored.erase(std::find_if(stored.begin(), stored.end(), [&](const Stored& s) { return s.id == id; }));
  }
  // The first query uses the seed of id 110, which was just removed, so a stale copy would show up
  // as a top hit. The second uses a seed that no stored vector has, and the third is a stored
  // vector, id 105 after the removals.
  std::vector<std::vector<float>> qv = {unit(128, 60), unit(128, 900), stored[3].v};
  std::vector<vistra_feature_t> queries;
  for (auto& q : qv) queries.push_back(record(q));
  const int k = 5;
  float* scores = nullptr;
  int32_t* ids = nullptr;
  ASSERT_EQ(vistra_mdb_search(m.db, queries.data(), 3, k, &scores, &ids), 0);
  for (int q = 0; q < 3; ++q) {
    std::vector<std::pair<int32_t, int32_t>> all;  // (raw, id)
    for (const Stored& s : stored) {
      int32_t raw = 0;
      // The sum fits easily in int32: 128 products of at most 128 x 128 come to 2,097,152.
      for (int d = 0; d < 128; ++d) raw += int32_t(q8(qv[size_t(q)][size_t(d)])) * q8(s.v[size_t(d)]);
      all.push_back({raw, s.id});
    }
    std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (int j = 0; j < k; ++j) {
      // Results lie query after query, so rank j of query q is at q * k + j. Dividing by 16384,
      // which is 128 x 128, takes out the scale of both quantised vectors.
      EXPECT_FLOAT_EQ(scores[q * k + j], float(all[size_t(j)].first) / 16384.0f) << q << " " << j;
      // Where the next score is equal, the order of the two ids is left open. The last rank has
      // its score checked but not its id, because it has no later rank to compare with.
      if (j + 1 < k && all[size_t(j)].first != all[size_t(j) + 1].first) {
        EXPECT_EQ(ids[q * k + j], all[size_t(j)].second) << q << " " << j;
      }
    }
  }
  EXPECT_EQ(ids[2 * k], stored[3].id);
  vistra_mdb_release_result(nullptr, scores, ids);

  // Refusals: wrong dimension, k above the count, no queries.
  std::vector<float> wide = unit(256, 3);
  vistra_feature_t fw = record(wide);
  EXPECT_EQ(vistra_mdb_search(m.db, &fw, 1, 1, &scores, &ids), -1);
  // One more than the 15 vectors left.
  EXPECT_EQ(vistra_mdb_search(m.db, queries.data(), 1, 16, &scores, &ids), -1);
  EXPECT_EQ(vistra_mdb_search(m.db, queries.data(), 0, 1, &scores, &ids), -1);
  EXPECT_EQ(vistra_mdb_search(nullptr, queries.data(), 1, 1, &scores, &ids), -1);

  // Answers short of q x k entries or with a non-number are refused and give no arrays.
  for (const char* fault : {"short", "text"}) {
    setenv("COMPARATOR_TEST_FAULT", fault, 1);
    // Cleared in each round, or the pointers of the earlier searches would make the null checks
    // below fail.
    scores = nullptr;
    ids = nullptr;
    EXPECT_EQ(vistra_mdb_search(m.db, queries.data(), 3, k, &scores, &ids), -4) << fault;
    EXPECT_EQ(scores, nullptr);
    EXPECT_EQ(ids, nullptr);
  }
  // The variable belongs to the process, so a value left behind would also break the searches of
  // later tests.
  unsetenv("COMPARATOR_TEST_FAULT");
}

// Removals can leave an empty block behind a partly used one; a later add must still land in the slot the
// index gives it, so query, size and search keep agreeing.
TEST(VistraMdb, AddAfterRemovalsBehindAnEmptyBlock) {
  Mdb m(R"("block_size": 4, "max_block_num": 8, "device": "cpu", "dim": 128)");
  std::vector<std::vector<float>> v;
  for (unsigned i = 0; i < 10; ++i) v.push_back(unit(128, 300 + i));
  // Nine vectors fill the blocks with 4, 4 and 1.
  for (int32_t id = 0; id < 9; ++id) {
    vistra_feature_t f = record(v[size_t(id)]);
    ASSERT_EQ(vistra_mdb_add(m.db, id, &f), 0);
  }
  ASSERT_EQ(vistra_mdb_remove(m.db, 8), 0);  // the third block is empty and stays (the second is full)
  ASSERT_EQ(vistra_mdb_remove(m.db, 0), 0);  // id 7 moves to slot 0; the second block holds 3
  vistra_feature_t added = record(v[9]);
  ASSERT_EQ(vistra_mdb_add(m.db, 9, &added), 0);
  int32_t count = 0;
  ASSERT_EQ(vistra_mdb_size(m.db, &count), 0);
  EXPECT_EQ(count, 8);
  // The new vector, the one moved by the removal, and one that stayed where it was.
  for (int32_t id : {9, 7, 3}) {
    vistra_feature_t* out = nullptr;
    ASSERT_EQ(vistra_mdb_query(m.db, id, &out), 0) << id;
    for (int i = 0; i < 128; ++i) EXPECT_NEAR(out->data[i], v[size_t(id)][size_t(i)], 0.5f / 128 + 1e-6f) << id;
    vistra_mdb_release(nullptr, out);
  }
  float* scores = nullptr;
  int32_t* ids = nullptr;
  // Search reads the blocks while query goes by id, so finding id 9 here shows that both agree on
  // where the vector lies.
  ASSERT_EQ(vistra_mdb_search(m.db, &added, 1, 1, &scores, &ids), 0);
  EXPECT_EQ(ids[0], 9);
  vistra_mdb_release_result(nullptr, scores, ids);
}

TEST(VistraMdb, SmallDatabaseAndNormalisedScores) {
  Mdb m(R"("block_size": 2, "max_block_num": 2, "device": "cpu", "feature_model": ")" + feature_model(256) + "\"");
  std::vector<float> a = unit(256, 7), b = unit(256, 8);
  vistra_feature_t fa = record(a), fb = record(b);
  ASSERT_EQ(vistra_mdb_add(m.db, 1, &fa), 0);
  ASSERT_EQ(vistra_mdb_add(m.db, 2, &fb), 0);
  float* scores = nullptr;
  int32_t* ids = nullptr;
  // Two vectors are stored, so asking for three is refused rather than answered with fewer.
  EXPECT_EQ(vistra_mdb_search(m.db, &fa, 1, 3, &scores, &ids), -1);
  ASSERT_EQ(vistra_mdb_search(m.db, &fa, 1, 2, &scores, &ids), 0);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 2);
  // The remap -1, 0, 1 -> 0, 50, 100 of the stand-in; the self-match is about 1 raw.
  EXPECT_NEAR(scores[0], 100.0f, 1.0f);
  EXPECT_GT(scores[1], 20.0f);
  EXPECT_LT(scores[1], 80.0f);
  vistra_mdb_release_result(nullptr, scores, ids);
}

// A score that cannot be remapped fails the search, which then hands out no arrays.
TEST(VistraMdb, SearchWithoutAUsableRemapFailsAndHandsOutNothing) {
  Mdb m(R"("block_size": 2, "max_block_num": 2, "device": "cpu", "feature_model": ")" +
        feature_model_without_remap(256) + "\"");
  // The constructor's check does not stop the test, so this one does. It also shows that the
  // missing remap does not prevent creation.
  ASSERT_NE(m.db, nullptr);
  std::vector<float> a = unit(256, 7);
  vistra_feature_t fa = record(a);
  ASSERT_EQ(vistra_mdb_add(m.db, 1, &fa), 0);
  float* scores = nullptr;
  int32_t* ids = nullptr;
  // The code is -1 here, unlike the -4 given when the comparator's answer itself is malformed.
  EXPECT_EQ(vistra_mdb_search(m.db, &fa, 1, 1, &scores, &ids), -1);
  EXPECT_EQ(scores, nullptr);
  EXPECT_EQ(ids, nullptr);
}

}  // namespace
