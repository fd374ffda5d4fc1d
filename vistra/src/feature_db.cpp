// vistra_db: float features under integer ids over the feature database library, with a size limit, the
// unit-length check and the feature model's score remap.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <limits>
#include <string>

#include <rapidjson/document.h>

#include "analysis_helpers.h"
#include "feature_search.h"
#include "quorvex_db/feature_db.h"
#include "sdk_init.h"
#include "vistra.h"

// Wraps the feature database library in a C handle. The calls check their arguments, turn the
// integer id into decimal text as the library's key, and lend the caller's floats to the library
// through a view. Creation reads the size limit and, when a feature model is named, its score
// remap; adding consults the limit and searching applies the remap. Query and search hand out heap
// blocks that the caller gives back through the release functions.
struct vistra_db {
  std::string model_path;
  Quorvex::DB::remap_score_t remap;
  int32_t max_size = 0;
  Quorvex::DB::FeatureDB db;
};

namespace vistra {

bool feature_unit_length(const vistra_feature_t* feature) {
  if (!feature || !feature->data || feature->dimension <= 0) return false;
  double sum = 0.0;
  for (int32_t i = 0; i < feature->dimension; ++i) sum += double(feature->data[i]) * double(feature->data[i]);
  // Both differences must stay below 0.01, so the sum lies strictly between 0.99 and 1.01: {0.6,
  // 0.8} passes, a vector of length 1.01 (sum 1.0201) does not. A NaN value makes the comparisons
  // false and is refused.
  return sum - 1.0 < 0.01 && 1.0 - sum < 0.01;
}

// The record and its values are two separate blocks from the C allocator, because
// vistra_db_release gives both back with free().
vistra_feature_t* feature_record(const float* values, int32_t dimension) {
  if (!values || dimension <= 0) return nullptr;
  auto* f = static_cast<vistra_feature_t*>(calloc(1, sizeof(vistra_feature_t)));
  if (!f) return nullptr;
  f->data = static_cast<float*>(malloc(size_t(dimension) * sizeof(float)));
  if (!f->data) {
    free(f);
    return nullptr;
  }
  memcpy(f->data, values, size_t(dimension) * sizeof(float));
  f->dimension = dimension;
  return f;
}

}  // namespace vistra

namespace {

// A view of the caller's values; nothing is copied or freed.
Quorvex::Feature view(const vistra_feature_t* f) {
  Quorvex::Feature feature(quorvex_feature_make(f->dimension, f->data, nullptr, nullptr));
  if (feature) feature->version = 0;
  return feature;
}

}  // namespace

extern "C" {

int32_t vistra_db_create(const char* config, vistra_db_t** handle) {
  if (!config || !handle) return -1;
  if (int rc = vistra::sdk_init()) return rc;
  rapidjson::Document doc;
  doc.Parse(config);
  if (doc.HasParseError() || !doc.IsObject()) return -1;
  // The limit is required and must be an integer; a negative one is accepted here and counts as 0
  // in vistra_db_add.
  auto size = doc.FindMember("max_db_size");
  if (size == doc.MemberEnd() || !size->value.IsInt()) return -1;
  auto* db = new vistra_db;
  db->max_size = size->value.GetInt();
  auto model = doc.FindMember("feature_model");
  if (model != doc.MemberEnd() && model->value.IsString()) {
    db->model_path = model->value.GetString();
    // A named model without a usable remap fails the creation. Only an absent or non-string member
    // falls back to raw scores.
    if (vistra::load_score_remap(db->model_path.c_str(), &db->remap) != 0) {
      fprintf(stderr, "feature model : %s get remap failed.\n", db->model_path.c_str());
      delete db;
      return -1;
    }
  } else {
    fprintf(stderr, "Not entered feature model, you will get raw score.\n");
  }
  // The library receives the whole configuration text, and its failure code goes back unchanged.
  // The caller's handle is written only after this succeeds.
  int rc = db->db.Init(config);
  if (rc != 0) {
    delete db;
    return rc;
  }
  *handle = db;
  return 0;
}

int32_t vistra_db_destroy(vistra_db_t* handle) {
  if (!handle) return -1;
  delete handle;
  return 0;
}

int32_t vistra_db_add(vistra_db_t* handle, int32_t id, const vistra_feature_t* feature) {
  if (!handle || id < 0 || !vistra::feature_unit_length(feature)) return -1;
  // The comparison is unsigned, so a negative limit is first raised to 0 instead of wrapping to a
  // huge value. With a limit of 2, the third feature gets -1000.
  if (handle->db.GetCount() >= uint32_t(handle->max_size < 0 ? 0 : handle->max_size)) return -1000;
  Quorvex::Feature f = view(feature);
  if (!f) return -4;
  return handle->db.Add(f, std::to_string(id));
}

int32_t vistra_db_replace(vistra_db_t* handle, int32_t id, const vistra_feature_t* feature) {
  if (!handle || id < 0 || !vistra::feature_unit_length(feature)) return -1;
  Quorvex::Feature f = view(feature);
  if (!f) return -4;
  return handle->db.Replace(f, std::to_string(id));
}

int32_t vistra_db_remove(vistra_db_t* handle, int32_t id) {
  if (!handle || id < 0) return -1;
  return handle->db.Delete(std::to_string(id));
}

int32_t vistra_db_query(vistra_db_t* handle, int32_t id, vistra_feature_t** feature) {
  if (!handle || id < 0 || !feature) return -1;
  Quorvex::Feature stored;
  int rc = handle->db.Get(std::to_string(id), &stored);
  if (rc != 0) return rc;
  if (!stored) return -4;
  // The copy outlives `stored` and belongs to the caller, who frees it with vistra_db_release. On
  // failure the caller's pointer is left as it was.
  vistra_feature_t* out = vistra::feature_record(stored->data, stored->dimension);
  if (!out) return -4;
  *feature = out;
  return 0;
}

int32_t vistra_db_search(vistra_db_t* handle, const vistra_feature_t* queries, int32_t query_count, int32_t n,
                         float** scores, int32_t** ids) {
  size_t entries = 0;
  if (!handle || !queries || !scores || !ids || !vistra::result_entries(query_count, n, &entries)) return -1;
  // Every query is checked before anything is allocated, so one bad vector refuses the whole batch
  // with -1 and leaves the output pointers untouched.
  for (int32_t q = 0; q < query_count; ++q)
    if (!vistra::feature_unit_length(&queries[q])) return -1;
  auto* out_scores = static_cast<float*>(calloc(entries, sizeof(float)));
  auto* out_ids = static_cast<int32_t*>(calloc(entries, sizeof(int32_t)));
  // One row of scores, reused by each query in turn.
  auto* raw = static_cast<float*>(calloc(size_t(n), sizeof(float)));
  int rc = out_scores && out_ids && raw ? 0 : -4;
  // Without a remap, or with point lists of different lengths, the raw scores are returned.
  bool normalise = !handle->remap.src_points.empty() &&
                   handle->remap.src_points.size() == handle->remap.dst_points.size();
  for (int32_t q = 0; q < query_count && rc == 0; ++q) {
    Quorvex::Feature f = view(&queries[q]);
    if (!f) {
      rc = -4;
      break;
    }
    Quorvex::DB::vector<std::string> found;
    rc = handle->db.Search(f, n, &found, raw);
    if (rc != 0) break;
    // Fewer stored features than n: the search cannot give what was asked.
    if (found.size() != size_t(n)) {
      rc = -1;
      break;
    }
    for (int32_t j = 0; j < n; ++j) {
      // Results are stored row by row, one row per query: with n = 5, hit 3 of query 2 lands at
      // entry 13.
      size_t e = size_t(q) * size_t(n) + size_t(j);
      // Reverses the std::to_string that vistra_db_add used to make the key.
      out_ids[e] = int32_t(atoi(found[uint32_t(j)].c_str()));
      out_scores[e] = raw[j];
      float mapped = 0.0f;
      // A score that cannot be mapped keeps the raw value stored just above.
      if (normalise && Quorvex::DB::FeatureDB::ScoreNormalize(handle->remap, raw[j], &mapped) == 0)
        out_scores[e] = mapped;
    }
  }
  free(raw);
  // A failure at any query drops the rows already finished, and both outputs become null.
  if (rc != 0) {
    free(out_scores);
    free(out_ids);
    *scores = nullptr;
    *ids = nullptr;
    return rc;
  }
  *scores = out_scores;
  *ids = out_ids;
  return 0;
}

int32_t vistra_db_size(vistra_db_t* handle, int32_t* count) {
  if (!handle || !count) return -1;
  *count = 0;
  uint32_t n = handle->db.GetCount();
  // A count that does not fit the signed output is reported as -4, with the output left at 0.
  if (n > uint32_t(std::numeric_limits<int32_t>::max())) {
    fprintf(stderr, "db size is larger than INT32_MAX(%d)\n", std::numeric_limits<int32_t>::max());
    return -4;
  }
  *count = int32_t(n);
  return 0;
}

int32_t vistra_db_save(vistra_db_t* handle) { return handle ? handle->db.Save() : -1; }

int32_t vistra_db_clear(vistra_db_t* handle) { return handle ? handle->db.Clear() : -1; }

int32_t vistra_db_release(void*, vistra_feature_t* feature) {
  if (!feature) return -1;
  free(feature->data);
  free(feature);
  return 0;
}

// An alias needs its target defined in the same translation unit under exactly this unmangled
// name, so both must stay together inside extern "C".
int32_t vistra_mdb_release(void* unused, vistra_feature_t* feature) __attribute__((alias("vistra_db_release")));

// free() accepts null, so the null outputs of a failed search may be passed here as well.
int32_t vistra_db_release_result(void*, float* scores, int32_t* ids) {
  free(scores);
  free(ids);
  return 0;
}

int32_t vistra_mdb_release_result(void* unused, float* scores, int32_t* ids)
    __attribute__((alias("vistra_db_release_result")));

}  // extern "C"
