// Features and databases for the feature-database tests.
#ifndef QUORVEX_DB_TEST_FIXTURE_H
#define QUORVEX_DB_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorvex_db/feature_db.h"

namespace dbtest {

// The values are copied as given, without scaling, so tests can also build zero, non-unit and
// non-finite features.
inline Quorvex::Feature MakeFeature(const std::vector<float>& v, uint32_t version = 0) {
  quorvex_feature_t* f = quorvex_feature_alloc(static_cast<int32_t>(v.size()));
  std::memcpy(f->data, v.data(), v.size() * sizeof(float));
  f->version = version;
  return Quorvex::Feature(f);
}

inline std::vector<float> Values(const Quorvex::Feature& f) {
  return std::vector<float>(f.Raw()->data, f.Raw()->data + f.Raw()->dimension);
}

// Works on its own copy and sums the squares in double. {1, 2, 3} is divided by sqrt(14); a zero
// vector would divide by zero, so callers pass a non-zero one.
inline std::vector<float> Unit(std::vector<float> v) {
  double s = 0;
  for (float x : v) s += double(x) * x;
  for (float& x : v) x = float(x / std::sqrt(s));
  return v;
}

// Unit vectors in clusters, so that near neighbours exist as they do for faces of one person.
inline std::vector<std::vector<float>> RandomUnits(size_t n, size_t d, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.f, 1.f);
  // One centre per 20 vectors, but at least one: n = 300 gives 15 centres, n = 8 gives 1.
  std::vector<std::vector<float>> centres(std::max<size_t>(1, n / 20), std::vector<float>(d));
  for (auto& c : centres)
    for (float& x : c) x = g(rng);
  std::vector<std::vector<float>> out(n, std::vector<float>(d));
  for (size_t i = 0; i < n; ++i) {
    // Centres are dealt out in turn, so with 15 centres the vectors 0, 15 and 30 share one.
    const auto& c = centres[i % centres.size()];
    for (size_t j = 0; j < d; ++j) out[i][j] = c[j] + 0.7f * g(rng);
    out[i] = Unit(out[i]);
  }
  return out;
}

inline float DotOf(const std::vector<float>& a, const std::vector<float>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += double(a[i]) * b[i];
  return float(s);
}

// The k best ids by exact cosine of unit vectors stored under their index as text.
inline std::vector<std::string> ReferenceTopK(const std::vector<std::vector<float>>& base,
                                              const std::vector<bool>& live, const std::vector<float>& q,
                                              size_t k) {
  std::vector<std::pair<float, size_t>> all;
  for (size_t i = 0; i < base.size(); ++i)
    if (live.empty() || live[i]) all.emplace_back(DotOf(base[i], q), i);
  // The sort's middle iterator must not pass the end when fewer than k vectors are live.
  k = std::min(k, all.size());
  // Only the score is compared, so equal scores come in no fixed order.
  std::partial_sort(all.begin(), all.begin() + k, all.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> ids;
  for (size_t i = 0; i < k; ++i) ids.push_back(std::to_string(all[i].second));
  return ids;
}

inline std::vector<std::string> Ids(const Quorvex::DB::vector<std::string>& v) {
  return std::vector<std::string>(v.begin(), v.end());
}

// A folder of its own per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/quorvex_db_test.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string BruteConfig(const std::string& file = "") {
  // The outer brace stays open here so that db_name can still be added; the return closes it. The
  // file name is inserted without JSON escaping.
  std::string c = R"({"search_engine": {"brute_force": {}})";
  if (!file.empty()) c += R"(, "db_name": ")" + file + "\"";
  return c + "}";
}

inline std::string HnswConfig(const std::string& file, uint64_t max_elements, const std::string& extra = "") {
  // extra lands inside the hnsw object right after max_elements, so it must start with a comma.
  std::string c = R"({"search_engine": {"hnsw": {"max_elements": )" + std::to_string(max_elements) + extra + "}}";
  if (!file.empty()) c += R"(, "db_name": ")" + file + "\"";
  return c + "}";
}

}  // namespace dbtest

#endif
