// One query at a time, one thread. Data: clustered unit vectors (as features of one person lie close together);
// queries are perturbed stored features; the exact top 10 of every query is computed first. Every engine pair
// runs on the same data in the same run, and the ratios (ours / peer) are printed after the table.
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <hnswlib/hnswlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "quorvex.h"
#include "quorvex_db/feature_db.h"

namespace {

// The batch benchmark steps through the queries in blocks of 64, so this must stay above 64.
constexpr size_t kQueries = 500;
constexpr size_t kTopK = 10;
// The database's defaults, given to both HNSW sides.
constexpr size_t kM = 14, kEfConstruction = 40, kEf = 500;

// One data set with its exact answers and the indexes built over it. The indexes start empty and
// are filled by the first benchmark that needs them. Member order matters: destruction runs
// backwards, so raw_hnsw goes before the space whose distance parameters it points to, and
// query_features before the queries they refer to.
struct Dataset {
  size_t n = 0, d = 0;
  std::vector<float> base;     // n x d
  std::vector<float> queries;  // kQueries x d
  // For each query, the row numbers of its kTopK best base vectors.
  std::vector<std::vector<uint32_t>> truth;
  std::vector<Quorvex::Feature> query_features;  // over the query rows, not copied

  std::unique_ptr<Quorvex::DB::FeatureDB> ours_hnsw, ours_brute;
  std::unique_ptr<hnswlib::InnerProductSpace> space;
  std::unique_ptr<hnswlib::HierarchicalNSW<float>> raw_hnsw;
  double ours_build_s = 0, raw_build_s = 0;
};

// Scales v to length 1 in place, so that an inner product equals the cosine. The sum is kept in
// double to limit rounding over many terms. v must not be all zeros, since the length is a
// divisor.
void Normalise(float* v, size_t d) {
  double s = 0;
  for (size_t i = 0; i < d; ++i) s += double(v[i]) * v[i];
  const float inv = float(1.0 / std::sqrt(s));
  for (size_t i = 0; i < d; ++i) v[i] *= inv;
}

// The k best of n scores, best first.
std::vector<uint32_t> TopOf(const float* scores, size_t n, size_t k) {
  std::vector<uint32_t> idx(n);
  for (size_t i = 0; i < n; ++i) idx[i] = uint32_t(i);
  // Only the first k places are sorted, which is cheaper than ordering all n. k must not exceed n.
  std::partial_sort(idx.begin(), idx.begin() + k, idx.end(),
                    [&](uint32_t a, uint32_t b) { return scores[a] > scores[b]; });
  idx.resize(k);
  return idx;
}

std::map<std::pair<size_t, size_t>, std::unique_ptr<Dataset>>& Cache() {
  static std::map<std::pair<size_t, size_t>, std::unique_ptr<Dataset>> cache;
  return cache;
}

// Only one dataset lives at a time: the benchmarks are registered dataset by dataset.
Dataset& Data(size_t d, size_t n) {
  // The static lives in a function so that main can empty it before the library is shut down.
  auto& cache = Cache();
  auto key = std::make_pair(d, n);
  if (cache.count(key)) return *cache[key];
  // Cleared before the new set is built, not after, so that two sets are never in memory together.
  // References returned earlier by Data() are invalid from here on.
  cache.clear();
  auto ds = std::make_unique<Dataset>();
  ds->n = n;
  ds->d = d;
  // The seed depends on d and n alone, so a given size produces the same data whenever it is
  // rebuilt.
  std::mt19937 rng(uint32_t(d * 7919 + n));
  std::normal_distribution<float> g(0.f, 1.f);
  // Twenty vectors per cluster on average: n = 10000 gives 500 centres, and rows 0, 500, 1000 and
  // so on share centre 0. n must be at least 20, or the modulo below would divide by zero.
  const size_t clusters = n / 20;
  std::vector<float> centres(clusters * d);
  for (float& x : centres) x = g(rng);
  ds->base.resize(n * d);
  for (size_t i = 0; i < n; ++i) {
    float* v = &ds->base[i * d];
    const float* c = &centres[(i % clusters) * d];
    for (size_t j = 0; j < d; ++j) v[j] = c[j] + 0.7f * g(rng);
    Normalise(v, d);
  }
  // Sized in full before the loop, because the features made below point into this storage and a
  // later reallocation would leave them dangling.
  ds->queries.resize(kQueries * d);
  std::uniform_int_distribution<size_t> pick(0, n - 1);
  for (size_t q = 0; q < kQueries; ++q) {
    float* v = &ds->queries[q * d];
    const float* b = &ds->base[pick(rng) * d];
    // The noise is small against the stored vector, so the source row is a likely but not a
    // guaranteed best match. That is why the truth is computed below instead of taken from pick.
    for (size_t j = 0; j < d; ++j) v[j] = b[j] + 0.05f * g(rng);
    Normalise(v, d);
    ds->query_features.emplace_back(quorvex_feature_make(int32_t(d), v, nullptr, nullptr));
  }
  // One score per query and base row. With n = 100000 that is 50 million floats, about 200 MB,
  // released when this function returns.
  std::vector<float> scores(kQueries * n);
  // Multiplies queries (500 x d) by the transposed base (d x n), so scores[q * n + i] is the inner
  // product of query q and row i.
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(kQueries), int(n), int(d), 1.f, ds->queries.data(),
              int(d), ds->base.data(), int(d), 0.f, scores.data(), int(n));
  for (size_t q = 0; q < kQueries; ++q) ds->truth.push_back(TopOf(&scores[q * n], n, kTopK));
  return *(cache[key] = std::move(ds));
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::unique_ptr<Quorvex::DB::FeatureDB> MakeOurs(const Dataset& ds, const std::string& engine) {
  auto db = std::make_unique<Quorvex::DB::FeatureDB>();
  // The engine argument is itself a JSON object, so the brute-force case becomes {"search_engine":
  // {"brute_force": {}}}.
  const std::string config = R"({"search_engine": )" + engine + "}";
  if (db->Init(config.c_str()) != 0) std::abort();
  for (size_t i = 0; i < ds.n; ++i) {
    // The row number serves as the id string; OurSearch turns it back into a number that can be
    // compared with the truth.
    Quorvex::Feature f(quorvex_feature_make(int32_t(ds.d), const_cast<float*>(&ds.base[i * ds.d]), nullptr, nullptr));
    if (db->Add(f, std::to_string(i)) != 0) std::abort();
  }
  return db;
}

// The share of true neighbours that were found, regardless of their order. With 500 queries of 10
// the divisor is 5000, so 4950 hits give 0.99.
double Recall(const Dataset& ds, const std::vector<std::vector<uint32_t>>& found) {
  size_t hit = 0;
  for (size_t q = 0; q < kQueries; ++q) {
    std::set<uint32_t> want(ds.truth[q].begin(), ds.truth[q].end());
    for (uint32_t id : found[q]) hit += want.count(id);
  }
  return double(hit) / double(kQueries * kTopK);
}

// Runs one query per iteration; afterwards every query once more for the recall.
template <typename SearchFn>
void RunQueries(benchmark::State& state, const Dataset& ds, SearchFn&& search) {
  size_t q = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(search(q));
    q = (q + 1) % kQueries;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  std::vector<std::vector<uint32_t>> found;
  // This pass runs after the timed loop, so it does not affect the rate. It covers all queries
  // even when the loop ran fewer iterations than there are queries.
  for (size_t i = 0; i < kQueries; ++i) found.push_back(search(i));
  state.counters["recall@10"] = Recall(ds, found);
}

std::vector<uint32_t> OurSearch(const Quorvex::DB::FeatureDB& db, const Quorvex::Feature& query) {
  // Static, so the vector object is shared between calls; this function must not run on two
  // threads at once.
  static Quorvex::DB::vector<std::string> ids;
  float scores[kTopK];
  if (db.Search(query, int(kTopK), &ids, scores) != 0) std::abort();
  std::vector<uint32_t> out;
  for (const std::string& id : ids) out.push_back(uint32_t(std::stoul(id)));
  return out;
}

void BM_HnswOurs(benchmark::State& state) {
  Dataset& ds = Data(size_t(state.range(0)), size_t(state.range(1)));
  // Built once per data set, because the benchmark function is entered several times. The build
  // time is kept in the data set so that later entries can still report it.
  if (!ds.ours_hnsw) {
    const auto t0 = std::chrono::steady_clock::now();
    ds.ours_hnsw = MakeOurs(ds, R"({"hnsw": {"max_elements": )" + std::to_string(ds.n) + "}}");
    ds.ours_build_s = Seconds(t0);
  }
  RunQueries(state, ds, [&](size_t q) { return OurSearch(*ds.ours_hnsw, ds.query_features[q]); });
  state.counters["build_s"] = ds.ours_build_s;
}

void BM_HnswRawHnswlib(benchmark::State& state) {
  Dataset& ds = Data(size_t(state.range(0)), size_t(state.range(1)));
  if (!ds.raw_hnsw) {
    const auto t0 = std::chrono::steady_clock::now();
    ds.space = std::make_unique<hnswlib::InnerProductSpace>(ds.d);
    ds.raw_hnsw = std::make_unique<hnswlib::HierarchicalNSW<float>>(ds.space.get(), ds.n, kM, kEfConstruction);
    ds.raw_hnsw->setEf(kEf);
    // The label is the row number, which makes the result directly comparable with the truth.
    for (size_t i = 0; i < ds.n; ++i) ds.raw_hnsw->addPoint(&ds.base[i * ds.d], i);
    ds.raw_build_s = Seconds(t0);
  }
  RunQueries(state, ds, [&](size_t q) {
    auto found = ds.raw_hnsw->searchKnn(&ds.queries[q * ds.d], kTopK);
    std::vector<uint32_t> out(found.size());
    // hnswlib returns a queue with the farthest match on top, so the output is filled from the
    // back: the first pop goes to the last slot and the closest ends up in out[0].
    for (size_t i = out.size(); i-- > 0; found.pop()) out[i] = uint32_t(found.top().second);
    return out;
  });
  state.counters["build_s"] = ds.raw_build_s;
}

void BM_BruteOurs(benchmark::State& state) {
  Dataset& ds = Data(size_t(state.range(0)), size_t(state.range(1)));
  if (!ds.ours_brute) ds.ours_brute = MakeOurs(ds, R"({"brute_force": {}})");
  RunQueries(state, ds, [&](size_t q) { return OurSearch(*ds.ours_brute, ds.query_features[q]); });
}

// The plain scan: one sgemm of the query row against the whole matrix, then the top 10.
void BM_BruteSgemmScan(benchmark::State& state) {
  Dataset& ds = Data(size_t(state.range(0)), size_t(state.range(1)));
  std::vector<float> scores(ds.n);
  RunQueries(state, ds, [&](size_t q) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, 1, int(ds.n), int(ds.d), 1.f, &ds.queries[q * ds.d],
                int(ds.d), ds.base.data(), int(ds.d), 0.f, scores.data(), int(ds.n));
    return TopOf(scores.data(), ds.n, kTopK);
  });
}

// Not a per-query peer: 64 queries per sgemm call, which the one-query search interface cannot do. It shows what
// batching would gain (the single-row sgemm packs the whole matrix on every call).
void BM_BruteSgemmBatch64(benchmark::State& state) {
  Dataset& ds = Data(size_t(state.range(0)), size_t(state.range(1)));
  constexpr size_t kBatch = 64;
  std::vector<float> scores(kBatch * ds.n);
  size_t q = 0;
  for (auto _ : state) {
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(kBatch), int(ds.n), int(ds.d), 1.f,
                &ds.queries[q * ds.d], int(ds.d), ds.base.data(), int(ds.d), 0.f, scores.data(), int(ds.n));
    for (size_t b = 0; b < kBatch; ++b) benchmark::DoNotOptimize(TopOf(&scores[b * ds.n], ds.n, kTopK));
    // The modulus is 500 - 64 = 436, so q is at most 435 and a batch ends by row 498, inside the
    // queries. After 384 the next start is 448 % 436 = 12.
    q = (q + kBatch) % (kQueries - kBatch);
  }
  // Each iteration answers 64 queries, so the rate stays in queries per second like the others.
  state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
}

// Collects queries per second by name, so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The library derives this counter from SetItemsProcessed. Names are the keys, so a repeated
      // run of the same name overwrites the earlier value.
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.benchmark_name()] = it->second.value;
      auto rc = r.counters.find("recall@10");
      if (rc != r.counters.end()) recalls_[r.benchmark_name()] = rc->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nratios, ours / peer (queries per second; recall@10 ours vs peer):\n");
    for (const auto& [name, rate] : rates_) {
      for (const auto& [ours, peer] : {std::pair<std::string, std::string>{"BM_HnswOurs", "BM_HnswRawHnswlib"},
                                       {"BM_BruteOurs", "BM_BruteSgemmScan"}}) {
        // Only names that start with the benchmark name and a slash are taken. Mean, deviation and
        // variation rows of repeated runs are skipped.
        if (name.rfind(ours + "/", 0) != 0 || name.find("_mean") != std::string::npos ||
            name.find("_stddev") != std::string::npos || name.find("_cv") != std::string::npos)
          continue;
        const std::string args = name.substr(ours.size());
        // Drops the leading slash and the time suffix: "/128/10000/min_time:1.000" is shown as
        // "128/10000". The peer lookup below uses the full suffix, so both sides must be
        // registered with the same options.
        const std::string shown = args.substr(1, args.find("/min_time") - 1);
        auto p = rates_.find(peer + args);
        if (p == rates_.end()) continue;
        std::printf("  %-10s D/N %-11s %6.3f  (%.0f vs %.0f q/s; recall@10 %.4f vs %.4f)\n", ours.c_str() + 3,
                    shown.c_str(), rate / p->second, rate, p->second, recalls_.at(name), recalls_.at(peer + args));
      }
    }
  }

 private:
  std::map<std::string, double> rates_, recalls_;
};

void Register() {
  for (int64_t d : {128, 512}) {
    // The five benchmarks of one (d, n) pair are registered together. Grouping them by benchmark
    // instead would make Data() rebuild its set at nearly each step.
    for (int64_t n : {10000, 100000}) {
      benchmark::RegisterBenchmark("BM_HnswOurs", BM_HnswOurs)->Args({d, n})->MinTime(1.0);
      benchmark::RegisterBenchmark("BM_HnswRawHnswlib", BM_HnswRawHnswlib)->Args({d, n})->MinTime(1.0);
      benchmark::RegisterBenchmark("BM_BruteOurs", BM_BruteOurs)->Args({d, n})->MinTime(1.0);
      benchmark::RegisterBenchmark("BM_BruteSgemmScan", BM_BruteSgemmScan)->Args({d, n})->MinTime(1.0);
      benchmark::RegisterBenchmark("BM_BruteSgemmBatch64", BM_BruteSgemmBatch64)->Args({d, n})->MinTime(1.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  if (quorvex_init("quorvex-db-bench") != 0) return 1;
  Register();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  // The cached databases and features belong to the library, so they are destroyed before
  // quorvex_deinit. Left alone, the static would be destroyed only after main returns.
  Cache().clear();
  quorvex_deinit();
  return 0;
}
