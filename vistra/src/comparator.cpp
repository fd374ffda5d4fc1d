// Comparator functions: raw similarities turned into a feature model's scores, over float features (one pair,
// one query against a list) and over 8-bit features (many queries, k best each).
#include <stdlib.h>

#include <limits>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "analysis_helpers.h"
#include "feature_search.h"
#include "int8_topk.h"
#include "quant_store.h"
#include "vistra.h"

// Scores feature vectors by their dot product, mapped through a table loaded from a feature model
// at creation. Float features are compared singly or searched linearly here; the 8-bit search is
// delegated to `int8_topk` and its integer similarities are scaled before the same mapping. Arrays
// handed out are heap memory with their own release functions.
struct vistra_comparator {
  Quorvex::DB::remap_score_t remap;
};

namespace vistra {

// Accepts positive multiples of 128: 128 and 512 pass, 0 and 100 do not.
bool feature_dimension_ok(int32_t dimension) { return dimension >= 1 && dimension % 128 == 0; }

// Gives query_count * k, refusing counts below 1 and any product whose size in bytes would
// overflow. Three queries with k = 5 give 15 entries, or 60 bytes at four bytes an entry.
bool result_entries(int32_t query_count, int32_t k, size_t* entries) {
  if (query_count < 1 || k < 1) return false;
  size_t n = 0, bytes = 0;
  if (__builtin_mul_overflow(size_t(query_count), size_t(k), &n)) return false;
  if (__builtin_mul_overflow(n, sizeof(float) > sizeof(int32_t) ? sizeof(float) : sizeof(int32_t), &bytes))
    return false;
  *entries = n;
  return true;
}

}  // namespace vistra

namespace {

float dot(const float* a, const float* b, int32_t dimension) {
  float sum = 0.0f;
  for (int32_t i = 0; i < dimension; ++i) sum += a[i] * b[i];
  return sum;
}

}  // namespace

extern "C" {

int32_t vistra_comparator_create(const char* config, vistra_comparator_t** handle) {
  if (!config || !handle) return -1;
  rapidjson::Document doc;
  doc.Parse(config);
  if (doc.HasParseError() || !doc.IsObject()) return -1;
  const char* path = nullptr;
  auto face = doc.FindMember("face_feature");
  if (face != doc.MemberEnd() && face->value.IsString()) {
    path = face->value.GetString();
  } else {
    // The body model is looked at only when the face model is missing or not a string.
    auto body = doc.FindMember("body_feature");
    if (body != doc.MemberEnd() && body->value.IsString()) path = body->value.GetString();
  }
  if (!path) return -1;
  auto* c = new vistra_comparator;
  // `path` points into `doc`, which therefore has to outlive this call.
  if (vistra::load_score_remap(path, &c->remap) != 0) {
    delete c;
    return -1;
  }
  *handle = c;
  return 0;
}

int32_t vistra_comparator_destroy(vistra_comparator_t* handle) {
  if (!handle) return -1;
  delete handle;
  return 0;
}

int32_t vistra_comparator_feature_compare(vistra_comparator_t* handle, const float* feature1, const float* feature2,
                                          int32_t dimension, float* score) {
  if (!handle) return -2;
  if (!feature1 || !feature2 || !score || !vistra::feature_dimension_ok(dimension)) return -1;
  // The raw dot product equals the cosine only for vectors of unit length; nothing here normalises
  // them.
  return vistra::normalize_score(handle->remap, dot(feature1, feature2, dimension), score);
}

int32_t vistra_comparator_feature_find(vistra_comparator_t* handle, const float* query, int32_t dimension,
                                       const float* features, int32_t count, int32_t* index, float* score) {
  if (!handle) return -2;
  if (!query || !features || !index || !score || count < 0 || !vistra::feature_dimension_ok(dimension)) return -1;
  // The true best, also when every similarity is negative; the first of equal scores wins.
  int32_t best = -1;
  float best_score = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    // The offset is computed in `size_t`, as row 20,000,000 of 128 values starts beyond the 32-bit
    // range.
    float s = dot(query, features + size_t(i) * size_t(dimension), dimension);
    // The test on `best` accepts the first feature whatever its similarity, so the initial 0 never
    // competes.
    if (best < 0 || s > best_score) {
      best = i;
      best_score = s;
    }
  }
  *index = best;
  // An empty list arrives here with index -1 and is scored as similarity 0.
  return vistra::normalize_score(handle->remap, best_score, score);
}

int32_t vistra_comparator_find_n_topk(vistra_comparator_t* handle, int32_t dimension, const int8_t* queries,
                                      int32_t query_count, const int8_t* features, int32_t feature_count, int32_t k,
                                      int32_t** indexes, float** scores) {
  if (!handle) return -2;
  size_t entries = 0;
  // `k` may not exceed the number of features, so k hits exist for each query.
  if (!queries || !features || !indexes || !scores || !vistra::feature_dimension_ok(dimension) ||
      k > feature_count || !vistra::result_entries(query_count, k, &entries))
    return -1;
  auto* idx = static_cast<int32_t*>(calloc(entries, sizeof(int32_t)));
  auto* out = static_cast<float*>(calloc(entries, sizeof(float)));
  std::vector<int32_t> raw(entries);
  bool ok = idx && out;
  if (ok) {
    vistra::int8_topk(queries, query_count, dimension, {{features, feature_count, 0}}, k, idx, raw.data());
    for (size_t i = 0; i < entries && ok; ++i)
      ok = vistra::normalize_score(handle->remap, float(raw[i]) / 16384.0f, &out[i]) == 0;
  }
  if (!ok) {
    free(idx);
    free(out);
    *indexes = nullptr;
    *scores = nullptr;
    return -4;
  }
  *indexes = idx;
  *scores = out;
  return 0;
}

int32_t vistra_comparator_release(int32_t* indexes, float* scores) {
  free(indexes);
  free(scores);
  return 0;
}

int32_t vistra_quant_feature(const float* values, int32_t length, int8_t** out, int32_t* out_length) {
  if (!values || !out || !out_length || length < 0 || length % 128 != 0) return -1;
  // Length 0 is accepted; one byte is requested so that null still means out of memory.
  auto* q = static_cast<int8_t*>(malloc(length ? size_t(length) : 1));
  if (!q) return -4;
  for (int32_t i = 0; i < length; ++i) q[i] = vistra::quantise_value(values[i]);
  *out = q;
  *out_length = length;
  return 0;
}

int32_t vistra_release_quanted_feature(int8_t* feature) {
  if (!feature) return -1;
  free(feature);
  return 0;
}

}  // extern "C"
