// Feature search through the facade against the plain forms of the same work, in one run.
// One thread everywhere (OpenBLAS is set to one thread), so the ratios compare the algorithms.
#include <cblas.h>
#include <hnswlib/hnswlib.h>
#include <math.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vistra.h"

// Times two kinds of feature search, each once through the vistra C interface and once through a
// plain library on the same vectors: exhaustive top-k over quantised features against a matrix
// product with a partial sort, and graph search in a database against a bare hnswlib index. The
// vectors live in two function-local statics, so the first benchmark to ask builds them and its
// partner reuses them. Setup stays ahead of the timing loop, while results are released inside it.
// An iteration covers 100 queries in the first pair and one query in the second, which the
// queries/s counters allow for.
extern "C" void openblas_set_num_threads(int);

namespace {

constexpr int kQ = 100, kN = 100000, kD = 256, kK = 10;

// The fixed seed gives the same rows on every run with one standard library. Each row is divided
// by its own length, so the inner product of two rows is their cosine: (3, 4) has s = 25 and
// becomes (0.6, 0.8).
std::vector<float> unit_rows(int rows, int dim, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n;
  std::vector<float> v(size_t(rows) * size_t(dim));
  for (int r = 0; r < rows; ++r) {
    float* row = v.data() + size_t(r) * size_t(dim);
    double s = 0;
    for (int i = 0; i < dim; ++i) {
      row[i] = n(rng);
      s += double(row[i]) * row[i];
    }
    for (int i = 0; i < dim; ++i) row[i] = float(row[i] / sqrt(s));
  }
  return v;
}

std::vector<int8_t> quantised(const std::vector<float>& v) {
  int8_t* q = nullptr;
  int32_t n = 0;
  vistra_quant_feature(v.data(), int32_t(v.size()), &q, &n);
  // The values are copied out before the library's buffer goes back through its own release call,
  // so callers hold ordinary vector memory.
  std::vector<int8_t> out(q, q + n);
  vistra_release_quanted_feature(q);
  return out;
}

std::string identity_package() {
  const std::string dir = "/tmp/feature_search_bench_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  // Both streams are temporaries that close at the end of their statement, so the files are
  // complete before the path is returned.
  std::ofstream(dir + "/meta.json") << R"({"version": {"major": 1, "minor": 0, "patch": 0}, "model_type": "t"})";
  std::ofstream(dir + "/parameters.json") << R"({"SrcPoints": [-4, 4], "DstPoints": [-4, 4]})";
  return "folder://" + dir;
}

struct TopKData {
  std::vector<int8_t> queries, features;
  std::vector<float> dq_queries, dq_features;
  TopKData() {
    queries = quantised(unit_rows(kQ, kD, 1));
    features = quantised(unit_rows(kN, kD, 2));
    // Dividing by 128 maps -128..127 to -1..0.992. Queries and features get the same factor, so
    // every inner product shrinks by 128 * 128 and the order of the scores stays that of the
    // integer products.
    for (int8_t x : queries) dq_queries.push_back(float(x) / 128.0f);
    for (int8_t x : features) dq_features.push_back(float(x) / 128.0f);
  }
};
TopKData& topk_data() {
  static TopKData d;
  return d;
}

void BM_ComparatorTopK(benchmark::State& state) {
  TopKData& d = topk_data();
  vistra_comparator_t* c = nullptr;
  if (vistra_comparator_create((R"({"face_feature": ")" + identity_package() + "\"}").c_str(), &c) != 0) {
    state.SkipWithError("comparator");
    return;
  }
  for (auto _ : state) {
    int32_t* idx = nullptr;
    float* scores = nullptr;
    // The call hands back new result arrays through idx and scores, so the release belongs inside
    // the loop and its cost is part of the measured time.
    vistra_comparator_find_n_topk(c, kD, d.queries.data(), kQ, d.features.data(), kN, kK, &idx, &scores);
    benchmark::DoNotOptimize(idx);
    vistra_comparator_release(idx, scores);
  }
  vistra_comparator_destroy(c);
  state.counters["queries/s"] = benchmark::Counter(double(kQ) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SgemmPartialSort(benchmark::State& state) {
  TopKData& d = topk_data();
  openblas_set_num_threads(1);
  std::vector<float> scores(size_t(kQ) * kN);
  std::vector<int32_t> order(kN);
  for (auto _ : state) {
    // Multiplies 100 x 256 by the transpose of 100000 x 256, so row q of scores holds query q
    // against every feature. A beta of 0 makes the product overwrite what the last iteration left.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, kQ, kN, kD, 1.0f, d.dq_queries.data(), kD,
                d.dq_features.data(), kD, 0.0f, scores.data(), kN);
    for (int q = 0; q < kQ; ++q) {
      const float* s = scores.data() + size_t(q) * kN;
      // The previous query left the indices permuted, so each query starts again from 0, 1, 2 and
      // so on.
      for (int i = 0; i < kN; ++i) order[size_t(i)] = i;
      // Only the first ten places are put in order. Equal scores go to the lower index, which
      // makes the result unique: scores 0.9, 0.7, 0.9 rank as 0, 2, 1.
      std::partial_sort(order.begin(), order.begin() + kK, order.end(),
                        [s](int32_t a, int32_t b) { return s[a] != s[b] ? s[a] > s[b] : a < b; });
      benchmark::DoNotOptimize(order[0]);
    }
  }
  state.counters["queries/s"] = benchmark::Counter(double(kQ) * state.iterations(), benchmark::Counter::kIsRate);
}

// HNSW search at 100k: the same features, M 14, ef_construction 40, ef 500, exact cosine scores.
constexpr int kDbD = 128, kDbQ = 200;

struct HnswData {
  std::vector<float> features = unit_rows(kN, kDbD, 3), queries = unit_rows(kDbQ, kDbD, 4);
};
HnswData& hnsw_data() {
  static HnswData d;
  return d;
}

void BM_VistraDbSearch(benchmark::State& state) {
  HnswData& d = hnsw_data();
  vistra_db_t* db = nullptr;
  const std::string config = R"({"max_db_size": 200000, "search_engine": {"hnsw": {"max_elements": 200000,
      "M": 14, "ef_construction": 40, "ef": 500}}})";
  if (vistra_db_create(config.c_str(), &db) != 0) {
    state.SkipWithError("create");
    return;
  }
  // Ids are the row numbers, as in the raw index below, so both engines hold the same features
  // under the same labels.
  for (int i = 0; i < kN; ++i) {
    vistra_feature_t f{};
    f.data = d.features.data() + size_t(i) * kDbD;
    f.dimension = kDbD;
    vistra_db_add(db, i, &f);
  }
  int q = 0;
  for (auto _ : state) {
    vistra_feature_t f{};
    f.data = d.queries.data() + size_t(q) * kDbD;
    f.dimension = kDbD;
    // Wraps after query 199, so both graph benchmarks step through the same queries in the same
    // order.
    q = (q + 1) % kDbQ;
    float* scores = nullptr;
    int32_t* ids = nullptr;
    vistra_db_search(db, &f, 1, kK, &scores, &ids);
    benchmark::DoNotOptimize(ids);
    vistra_db_release_result(nullptr, scores, ids);
  }
  vistra_db_destroy(db);
  state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RawHnswlib(benchmark::State& state) {
  HnswData& d = hnsw_data();
  hnswlib::InnerProductSpace space(kDbD);
  // Capacity, M and ef_construction repeat the JSON values above, and setEf repeats ef; change
  // them together. The index keeps pointers into space, which is declared first and so outlives
  // it.
  hnswlib::HierarchicalNSW<float> index(&space, 200000, 14, 40);
  index.setEf(500);
  for (int i = 0; i < kN; ++i) index.addPoint(d.features.data() + size_t(i) * kDbD, size_t(i));
  int q = 0;
  for (auto _ : state) {
    auto result = index.searchKnn(d.queries.data() + size_t(q) * kDbD, kK);
    q = (q + 1) % kDbQ;
    benchmark::DoNotOptimize(result);
  }
  state.counters["queries/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ComparatorTopK)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SgemmPartialSort)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VistraDbSearch)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_RawHnswlib)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
