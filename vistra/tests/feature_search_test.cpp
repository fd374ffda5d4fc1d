// Comparator, 8-bit store and float feature database of the facade.
#include <math.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "int8_topk.h"
#include "quant_store.h"
#include "sdk_init.h"
#include "feature_support.h"
#include "vistra.h"

namespace {

// The process id keeps parallel runs apart, but within one run two calls with the same name share
// a directory. The result of mkdir is not looked at, so an existing directory is simply reused.
std::string temp_dir(const std::string& name) {
  const std::string dir = "/tmp/vistra_fsearch_" + std::to_string(getpid()) + "_" + name;
  mkdir(dir.c_str(), 0700);
  return dir;
}

// A folder package holding only meta.json and parameters.json.
std::string remap_package(const std::string& name, const char* parameters) {
  // Both streams below are temporaries, so each file is flushed and closed at the end of its own
  // statement, before a caller can load the package.
  const std::string dir = temp_dir(name);
  std::ofstream(dir + "/meta.json") << R"({"version": {"major": 1, "minor": 0, "patch": 0}, "model_type": "t"})";
  std::ofstream(dir + "/parameters.json") << parameters;
  return "folder://" + dir;
}

// Identity remap on [-1, 1]: normalised scores equal raw ones there.
const char* kIdentity = R"({"SrcPoints": [-1, 1], "DstPoints": [-1, 1]})";

using feature_support::record;
using feature_support::unit;

TEST(VistraQuantise, ValuesSaturateAndRoundHalvesAway) {
  // Values are scaled by 128 and clamped to the int8 range: 0.5 gives 64, while 1.0 would give 128
  // and is held at 127. -1.0 fits exactly as -128. 0.5f / 128 scales back to a half and becomes 1,
  // whereas 0.49f / 128 becomes 0.
  struct Case {
    float v;
    int8_t q;
  } cases[] = {{0.5f, 64},           {-0.25f, -32},         {1.0f, 127},  {-1.0f, -128}, {2.0f, 127},
               {-3.0f, -128},        {0.5f / 128, 1},       {-0.5f / 128, -1}, {0.0f, 0},  {0.49f / 128, 0}};
  for (const Case& c : cases) EXPECT_EQ(vistra::quantise_value(c.v), c.q) << c.v;

  std::vector<float> v(128, 1.0f);
  v[1] = 0.5f;
  int8_t* q = nullptr;
  int32_t n = 0;
  ASSERT_EQ(vistra_quant_feature(v.data(), 128, &q, &n), 0);
  EXPECT_EQ(n, 128);
  EXPECT_EQ(q[0], 127);
  EXPECT_EQ(q[1], 64);
  EXPECT_EQ(vistra_release_quanted_feature(q), 0);
  EXPECT_EQ(vistra_release_quanted_feature(nullptr), -1);
  // The dimension must be a positive multiple of 128; 127 and 130 miss it on either side.
  for (int32_t bad : {-128, 127, 130}) EXPECT_EQ(vistra_quant_feature(v.data(), bad, &q, &n), -1) << bad;
  EXPECT_EQ(vistra_quant_feature(nullptr, 128, &q, &n), -1);
  EXPECT_EQ(vistra::quantise(v.data(), 0, q), -1);
}

// Slot contents are tagged by their first byte, so moves are visible.
TEST(VistraQuantStore, BlockSizeFourSequenceAndSwapRemove) {
  ASSERT_EQ(vistra::sdk_init(), 0);
  vistra::IdIndex index;
  vistra::BlockStore store(128, 4);
  // The store hands out the slot first and the index then records the id under that same number.
  // The two must move in step, because neither one knows of the other here.
  auto add = [&](int32_t id) {
    auto s = store.allocate();
    ASSERT_GE(s.first, 0);
    s.second[0] = int8_t(id);
    ASSERT_TRUE(index.add(id, s.first));
  };
  // Closes the gap by copying the last element over the removed one, so slots stay dense. The copy
  // must come before release_last(), which gives up the slot being read. It is skipped when the
  // removed slot is itself the last, where source and target would be the same memory. The index
  // does the matching renumbering in its own remove().
  auto remove = [&](int32_t id) {
    int32_t s = index.lookup(id);
    ASSERT_GE(s, 0);
    auto last = store.last();
    if (s != last.first) memcpy(store.element(s), last.second, 128);
    ASSERT_TRUE(store.release_last());
    ASSERT_TRUE(index.remove(id));
  };
  // Ids 10 to 13 fill slots 0 to 3 of the first block, and 14 opens the second block.
  for (int32_t id : {10, 11, 12, 13, 14}) add(id);
  EXPECT_EQ(store.block_count(), 2);
  EXPECT_EQ(store.block_used(1), 1);
  EXPECT_FALSE(index.add(15, 3));  // slot must be the count
  EXPECT_FALSE(index.add(10, 5));  // id already there

  remove(14);  // the last slot: nothing moves, the second block stays (the first holds 4 > 2)
  EXPECT_EQ(store.block_count(), 2);
  EXPECT_EQ(store.non_empty_blocks(), 1);
  EXPECT_EQ(index.count(), 4);

  remove(11);  // from the middle: 13 moves into slot 1
  EXPECT_EQ(index.id_at(1), 13);
  EXPECT_EQ(index.lookup(13), 1);
  EXPECT_EQ(store.element(1)[0], 13);
  EXPECT_EQ(store.block_count(), 2);  // the first block holds 3

  // The slots now hold 10, 13, 12, so the last element is 12 and not 13.
  remove(10);  // 12 moves to slot 0; the first block holds 2 and the empty second block goes
  EXPECT_EQ(store.block_count(), 1);
  EXPECT_EQ(index.count(), 2);
  EXPECT_EQ(store.element(0)[0], 12);
  EXPECT_EQ(store.element(1)[0], 13);
  // Slot 2 lies in a block that still exists, yet it counts as absent because it is past the last
  // used slot.
  EXPECT_EQ(store.element(2), nullptr);
  EXPECT_EQ(index.id_at(2), -1);
  EXPECT_EQ(index.lookup(10), -1);
  EXPECT_EQ(store.last().first, 1);
  EXPECT_FALSE(index.remove(10));

  // 12 sits in slot 0, so 13 moves there and is then removed as the last element. An empty store
  // reports slot -1 and has nothing to release.
  remove(12);
  remove(13);
  EXPECT_EQ(store.last().first, -1);
  EXPECT_FALSE(store.release_last());
}

// Owns one comparator for the length of a test and must not be copied, or the handle would be
// destroyed twice. A failed create is recorded by EXPECT but does not end the test, since gtest's
// fatal assertions cannot be used in a constructor.
struct Comparator {
  vistra_comparator_t* c = nullptr;
  explicit Comparator(const char* parameters, const char* name = "cmp") {
    const std::string config = R"({"face_feature": ")" + remap_package(name, parameters) + "\"}";
    EXPECT_EQ(vistra_comparator_create(config.c_str(), &c), 0);
  }
  ~Comparator() { vistra_comparator_destroy(c); }
};

TEST(VistraComparator, CreateRefusals) {
  vistra_comparator_t* c = nullptr;
  const std::string good = remap_package("refusals", kIdentity);
  // Two source points against one target point: the package can be found, but its remap tables
  // differ in length.
  const std::string bad = remap_package("unequal", R"({"SrcPoints": [0, 1], "DstPoints": [0]})");
  for (const std::string& config :
       {std::string("not json"), std::string(R"({"face_feature": 3})"), std::string("{}"),
        R"({"face_feature": ")" + bad + "\"}", std::string(R"({"body_feature": "folder:///nonexistent"})")})
    EXPECT_EQ(vistra_comparator_create(config.c_str(), &c), -1) << config;
  EXPECT_EQ(vistra_comparator_create(nullptr, &c), -1);
  // "body_feature" is used when "face_feature" is not a text.
  ASSERT_EQ(vistra_comparator_create((R"({"face_feature": 1, "body_feature": ")" + good + "\"}").c_str(), &c), 0);
  EXPECT_EQ(vistra_comparator_destroy(c), 0);
  EXPECT_EQ(vistra_comparator_destroy(nullptr), -1);
}

TEST(VistraComparator, CompareFindAndDimensions) {
  Comparator cmp(kIdentity);
  std::vector<float> a = unit(256, 1), b = unit(256, 2);
  float score = 9;
  // Compare and find share the same dimension rule, and both answer -1. A null comparator gives -2
  // instead, as checked below.
  for (int dim : {127, 130, 0, -128}) {
    EXPECT_EQ(vistra_comparator_feature_compare(cmp.c, a.data(), b.data(), dim, &score), -1) << dim;
    int32_t index = 0;
    EXPECT_EQ(vistra_comparator_feature_find(cmp.c, a.data(), dim, b.data(), 1, &index, &score), -1) << dim;
  }
  EXPECT_EQ(vistra_comparator_feature_compare(nullptr, a.data(), b.data(), 128, &score), -2);
  ASSERT_EQ(vistra_comparator_feature_compare(cmp.c, a.data(), a.data(), 256, &score), 0);
  EXPECT_NEAR(score, 1.0f, 1e-5);
  ASSERT_EQ(vistra_comparator_feature_compare(cmp.c, a.data(), b.data(), 128, &score), 0);

  // All similarities negative: the true best (the least negative) is found, not index 0.
  std::vector<float> q(128, 0.0f), list(128 * 3, 0.0f);
  // The query has a single 1 in front, so each similarity is just the first value of the feature:
  // -0.9, -0.2 and -0.2.
  q[0] = 1;
  list[0] = -0.9f;
  list[128] = -0.2f;
  list[256] = -0.2f;
  int32_t index = 7;
  ASSERT_EQ(vistra_comparator_feature_find(cmp.c, q.data(), 128, list.data(), 3, &index, &score), 0);
  EXPECT_EQ(index, 1);  // the first of equal scores
  EXPECT_FLOAT_EQ(score, -0.2f);
  // An empty list is not an error: the call succeeds and reports index -1 with score 0.
  ASSERT_EQ(vistra_comparator_feature_find(cmp.c, q.data(), 128, list.data(), 0, &index, &score), 0);
  EXPECT_EQ(index, -1);
  EXPECT_FLOAT_EQ(score, 0.0f);
}

TEST(VistraComparator, EmptyRemapTableFailsEveryScore) {
  Comparator cmp(R"({"SrcPoints": [], "DstPoints": []})", "empty");
  // Two empty tables have equal length, so creation succeeds and the failure only shows once a
  // score has to be remapped.
  ASSERT_NE(cmp.c, nullptr);
  std::vector<float> a = unit(128, 3);
  float score = 5;
  int32_t index = 0;
  EXPECT_EQ(vistra_comparator_feature_compare(cmp.c, a.data(), a.data(), 128, &score), -1);
  EXPECT_EQ(vistra_comparator_feature_find(cmp.c, a.data(), 128, a.data(), 1, &index, &score), -1);
  // A failed compare or find leaves the caller's score as it was.
  EXPECT_EQ(score, 5);
  std::vector<int8_t> q(128, 1);
  // Starting from non-null values proves that the failing call itself sets both outputs to null.
  int32_t* idx = reinterpret_cast<int32_t*>(1);
  float* scores = reinterpret_cast<float*>(1);
  EXPECT_EQ(vistra_comparator_find_n_topk(cmp.c, 128, q.data(), 1, q.data(), 1, 1, &idx, &scores), -4);
  EXPECT_EQ(idx, nullptr);
  EXPECT_EQ(scores, nullptr);
}

// The plain reference: every score, sorted by score then index.
void reference_topk(const std::vector<int8_t>& q, int nq, const std::vector<int8_t>& f, int nf, int dim, int k,
                    std::vector<int32_t>* idx, std::vector<int32_t>* raw) {
  for (int i = 0; i < nq; ++i) {
    std::vector<std::pair<int32_t, int32_t>> all;
    for (int j = 0; j < nf; ++j) {
      // The largest product is 128 * 128 = 16384, and over 384 dimensions that sums to 6291456,
      // well within int32_t.
      int32_t s = 0;
      for (int d = 0; d < dim; ++d) s += int32_t(q[size_t(i * dim + d)]) * f[size_t(j * dim + d)];
      all.push_back({-s, j});
    }
    // Scores are stored negated, so an ascending sort puts the highest first and breaks ties by
    // the lower index. Scores 5, 7, 7 become (-7, 1), (-7, 2), (-5, 0). The caller must keep k at
    // or below nf, as the loop below reads k entries.
    std::sort(all.begin(), all.end());
    for (int j = 0; j < k; ++j) {
      idx->push_back(all[size_t(j)].second);
      raw->push_back(-all[size_t(j)].first);
    }
  }
}

TEST(VistraComparator, TopKMatchesReferenceOnTies) {
  Comparator cmp(R"({"SrcPoints": [-4, 4], "DstPoints": [-4, 4]})", "wide");
  const int dim = 128, nq = 7, nf = 300;
  std::mt19937 rng(5);
  // Zero is among the values drawn, so about one element in twelve is non-zero (1/8 * 2/3). Two
  // vectors then share roughly one non-zero position in 128, which crowds the scores around 0.
  std::uniform_int_distribution<int> few(-1, 1);
  std::vector<int8_t> q(size_t(nq * dim)), f(size_t(nf * dim));
  // Sparse values in {-1, 0, 1}: many equal raw scores.
  for (auto& v : q) v = int8_t(rng() % 8 == 0 ? few(rng) : 0);
  for (auto& v : f) v = int8_t(rng() % 8 == 0 ? few(rng) : 0);
  // With k equal to nf the complete ranking is compared, not only its head.
  for (int k : {1, 10, 64, nf}) {
    std::vector<int32_t> want_idx, want_raw;
    reference_topk(q, nq, f, nf, dim, k, &want_idx, &want_raw);
    int32_t* idx = nullptr;
    float* scores = nullptr;
    ASSERT_EQ(vistra_comparator_find_n_topk(cmp.c, dim, q.data(), nq, f.data(), nf, k, &idx, &scores), 0);
    for (size_t e = 0; e < want_idx.size(); ++e) {
      ASSERT_EQ(idx[e], want_idx[e]) << "k " << k << " entry " << e;
      // Both sides were scaled by 128, so dividing the raw score by 128 * 128 = 16384 brings it
      // back to float range.
      ASSERT_FLOAT_EQ(scores[e], float(want_raw[e]) / 16384.0f);
    }
    // Each successful search hands over a new pair of arrays, which has to be released before the
    // pointers are used again.
    vistra_comparator_release(idx, scores);
  }
  int32_t* idx = nullptr;
  float* scores = nullptr;
  // One fault per row: a dimension off the multiple, no queries, k of 0, and k one above the
  // feature count.
  struct Bad {
    int dim, nq, k, code;
  } bad[] = {{130, nq, 1, -1}, {dim, 0, 1, -1}, {dim, nq, 0, -1}, {dim, nq, nf + 1, -1}};
  for (const Bad& b : bad)
    EXPECT_EQ(vistra_comparator_find_n_topk(cmp.c, b.dim, q.data(), b.nq, f.data(), nf, b.k, &idx, &scores), b.code);
  EXPECT_EQ(vistra_comparator_find_n_topk(nullptr, dim, q.data(), nq, f.data(), nf, 1, &idx, &scores), -2);
  EXPECT_EQ(vistra_comparator_release(nullptr, nullptr), 0);
}

// Every kernel this processor runs against the reference, directly: the comparator only ever takes the fastest
// one. Query and feature counts cross the register blocks and tiles; the features come in three ranges. 200 is
// no multiple of 128, which the test annotator lets through.
TEST(VistraInt8TopK, EveryKernelMatchesReference) {
  // Kernels this processor lacks are left out, so a pass here says nothing about them.
  std::vector<vistra::Int8Kernel> kernels;
  for (auto kernel : {vistra::Int8Kernel::portable, vistra::Int8Kernel::avx2, vistra::Int8Kernel::avx512_vnni})
    if (vistra::int8_kernel_available(kernel)) kernels.push_back(kernel);
  std::mt19937 rng(11);
  // kFull covers the whole int8 range, kSparse yields many ties, and kExtreme uses only -128 and
  // 127 to drive products and sums to their limits.
  enum Fill { kFull, kSparse, kExtreme };
  for (Fill fill : {kFull, kSparse, kExtreme})
    for (int dim : {128, 200, 256, 384})
      for (int nq : {1, 2, 3, 4, 5, 6, 7, 13, 15})
        for (int nf : {1, 37, 300}) {
          std::vector<int8_t> q(size_t(nq * dim)), f(size_t(nf * dim));
          for (auto* v : {&q, &f})
            for (auto& x : *v)
              x = fill == kFull     ? int8_t(int(rng() % 256) - 128)
                  : fill == kSparse ? int8_t(rng() % 8 == 0 ? int(rng() % 3) - 1 : 0)
                                    : int8_t(rng() % 2 ? -128 : 127);
          // For 300 features the cuts are 100 and 225, giving ranges of 100, 125 and 75. For a
          // single feature they are 0 and 1, so the first and last ranges are empty and that case
          // is covered too.
          const int32_t cut1 = nf / 3, cut2 = nf - nf / 4;
          // The last field is the index of the range's first feature, so results are numbered
          // across all ranges just as the reference numbers its one array.
          const std::vector<vistra::Int8Range> ranges = {{f.data(), cut1, 0},
                                                         {f.data() + size_t(cut1 * dim), cut2 - cut1, cut1},
                                                         {f.data() + size_t(cut2 * dim), nf - cut2, cut2}};
          for (int k : {1, 10, nf}) {
            if (k > nf) continue;
            std::vector<int32_t> want_idx, want_raw;
            reference_topk(q, nq, f, nf, dim, k, &want_idx, &want_raw);
            for (vistra::Int8Kernel kernel : kernels) {
              // No feature has index -1, so an entry the kernel fails to write shows up as a
              // mismatch.
              std::vector<int32_t> idx(want_idx.size(), -1), raw(want_raw.size(), -1);
              vistra::int8_topk(q.data(), nq, dim, ranges, k, idx.data(), raw.data(), kernel);
              const std::string where = "kernel " + std::to_string(int(kernel)) + " fill " + std::to_string(fill) +
                                        " dim " + std::to_string(dim) + " queries " + std::to_string(nq) +
                                        " features " + std::to_string(nf) + " k " + std::to_string(k);
              ASSERT_EQ(idx, want_idx) << where;
              ASSERT_EQ(raw, want_raw) << where;
            }
          }
        }
}

// Destroys the database at the end of its scope. The reload test relies on this to close one
// database before it opens the next.
struct Db {
  vistra_db_t* db = nullptr;
  explicit Db(const std::string& config) { EXPECT_EQ(vistra_db_create(config.c_str(), &db), 0) << config; }
  ~Db() { vistra_db_destroy(db); }
};

TEST(VistraDb, CreateRefusals) {
  vistra_db_t* db = nullptr;
  // The size must be present and be a whole number within 32 bits: 4294967296 is 2^32 and no
  // longer fits. The last entry has a valid size but names a model that cannot be loaded.
  for (const char* config : {"{", R"({"search_engine": {"brute_force": {}}})",
                             R"({"max_db_size": "10", "search_engine": {"brute_force": {}}})",
                             R"({"max_db_size": 2.5, "search_engine": {"brute_force": {}}})",
                             R"({"max_db_size": 4294967296, "search_engine": {"brute_force": {}}})",
                             R"({"max_db_size": 10, "feature_model": "folder:///nonexistent",
                                 "search_engine": {"brute_force": {}}})"})
    EXPECT_EQ(vistra_db_create(config, &db), -1) << config;
  EXPECT_NE(vistra_db_create(R"({"max_db_size": 10})", &db), 0);  // the store itself refuses
  EXPECT_EQ(vistra_db_destroy(nullptr), -1);
}

TEST(VistraDb, AddLimitsUnitLengthAndIds) {
  Db d(R"({"max_db_size": 2, "search_engine": {"brute_force": {}}})");
  std::vector<float> a = unit(128, 1), b = unit(128, 2), c = unit(128, 3);
  vistra_feature_t fa = record(a), fb = record(b), fc = record(c);
  // Squared lengths: 0.98^2 = 0.9604 refused, 0.995^2 = 0.990 accepted.
  std::vector<float> short_v = a, near_v = a;
  for (float& x : short_v) x *= 0.98f;
  for (float& x : near_v) x *= 0.995f;
  vistra_feature_t fs = record(short_v), fn = record(near_v);
  // The refused add must leave id 1 free, because the next line adds under the same id.
  EXPECT_EQ(vistra_db_add(d.db, 1, &fs), -1);
  EXPECT_EQ(vistra_db_add(d.db, 1, &fn), 0);
  EXPECT_EQ(vistra_db_add(d.db, 2, &fb), 0);
  // A full database has its own code, -1000, apart from the -1 for bad arguments. Replacing an id
  // already stored still works at the limit, since it needs no new place.
  EXPECT_EQ(vistra_db_add(d.db, 3, &fc), -1000);
  EXPECT_EQ(vistra_db_replace(d.db, 1, &fa), 0);
  for (int32_t id : {-1, -5}) {
    EXPECT_EQ(vistra_db_add(d.db, id, &fa), -1);
    EXPECT_EQ(vistra_db_replace(d.db, id, &fa), -1);
    EXPECT_EQ(vistra_db_remove(d.db, id), -1);
    vistra_feature_t* out = nullptr;
    EXPECT_EQ(vistra_db_query(d.db, id, &out), -1);
  }
  int32_t count = 0;
  ASSERT_EQ(vistra_db_size(d.db, &count), 0);
  EXPECT_EQ(count, 2);
  vistra_feature_t* out = nullptr;
  ASSERT_EQ(vistra_db_query(d.db, 1, &out), 0);
  ASSERT_EQ(out->dimension, 128);
  // Exact equality shows that the replaced vector is the one stored, and that its floats come back
  // without quantising or rescaling.
  EXPECT_EQ(std::vector<float>(out->data, out->data + 128), a);
  EXPECT_EQ(vistra_db_release(nullptr, out), 0);
  EXPECT_EQ(vistra_db_release(nullptr, nullptr), -1);
}

TEST(VistraDb, SearchDeleteSaveAndReload) {
  const std::string file = temp_dir("db") + "/features.db";
  // A file left by an earlier run would be loaded on create and spoil the counts.
  unlink(file.c_str());
  const std::string config =
      R"({"max_db_size": 100, "db_name": ")" + file + R"(", "search_engine": {"brute_force": {}}})";
  std::vector<std::vector<float>> v;
  for (unsigned i = 0; i < 20; ++i) v.push_back(unit(256, 100 + i));
  {
    // This database is gone before the second one opens, so whatever the second holds must have
    // come from the saved file.
    Db d(config);
    for (int32_t i = 0; i < 20; ++i) {
      vistra_feature_t f = record(v[size_t(i)]);
      ASSERT_EQ(vistra_db_add(d.db, 1000 + i, &f), 0);
    }
    ASSERT_EQ(vistra_db_remove(d.db, 1003), 0);
    ASSERT_EQ(vistra_db_save(d.db), 0);
  }
  Db d(config);
  int32_t count = 0;
  ASSERT_EQ(vistra_db_size(d.db, &count), 0);
  EXPECT_EQ(count, 19);
  // The first query is still stored as id 1005; the second was stored as 1003 and removed before
  // the save.
  vistra_feature_t queries[2] = {record(v[5]), record(v[3])};
  float* scores = nullptr;
  int32_t* ids = nullptr;
  ASSERT_EQ(vistra_db_search(d.db, queries, 2, 3, &scores, &ids), 0);
  // Results lie in rows of k = 3: entries 0 to 2 belong to the first query and 3 to 5 to the
  // second.
  EXPECT_EQ(ids[0], 1005);
  EXPECT_NEAR(scores[0], 1.0f, 1e-5);  // raw: no feature model
  EXPECT_GE(scores[0], scores[1]);
  EXPECT_GE(scores[1], scores[2]);
  for (int j = 0; j < 3; ++j) EXPECT_NE(ids[3 + j], 1003);  // deleted
  // An exact match would score about 1, so a best score below 0.9 confirms that the removed vector
  // is no longer searched.
  EXPECT_LT(scores[3], 0.9f);
  vistra_db_release_result(nullptr, scores, ids);

  scores = reinterpret_cast<float*>(1);
  ids = reinterpret_cast<int32_t*>(1);
  EXPECT_NE(vistra_db_search(d.db, queries, 1, 20, &scores, &ids), 0);  // more than stored
  EXPECT_EQ(scores, nullptr);
  EXPECT_EQ(ids, nullptr);
  // Its squared length is 256 * 0.01 = 2.56, far from 1. One such query refuses the whole call,
  // although the first is valid.
  std::vector<float> bad(256, 0.1f);
  vistra_feature_t mixed[2] = {record(v[0]), record(bad)};
  EXPECT_EQ(vistra_db_search(d.db, mixed, 2, 1, &scores, &ids), -1);
  EXPECT_EQ(vistra_db_search(d.db, queries, 0, 1, &scores, &ids), -1);
  EXPECT_EQ(vistra_db_clear(d.db), 0);
  ASSERT_EQ(vistra_db_size(d.db, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(vistra_db_save(nullptr), -1);
  unlink(file.c_str());
}

TEST(VistraDb, ScoresGoThroughTheFeatureModel) {
  // The table maps 0..1 onto 50..100, so a vector searched against itself has raw score 1 and must
  // come out as 100. Without the remap the result would stay near 1.
  const std::string model = remap_package("dbmodel", R"({"SrcPoints": [0, 1], "DstPoints": [50, 100]})");
  Db d(R"({"max_db_size": 10, "feature_model": ")" + model + R"(", "search_engine": {"brute_force": {}}})");
  std::vector<float> a = unit(128, 9);
  vistra_feature_t f = record(a);
  ASSERT_EQ(vistra_db_add(d.db, 4, &f), 0);
  float* scores = nullptr;
  int32_t* ids = nullptr;
  ASSERT_EQ(vistra_db_search(d.db, &f, 1, 1, &scores, &ids), 0);
  EXPECT_EQ(ids[0], 4);
  EXPECT_NEAR(scores[0], 100.0f, 1e-3);
  vistra_mdb_release_result(nullptr, scores, ids);
}

}  // namespace
