// Quorvex::DB::FeatureDB: feature vectors kept under text ids, searched by cosine similarity with a brute-force
// or an HNSW engine, saved to one file.
//
// Init takes the caller's JSON text:
//   "search_engine" (required): {"brute_force": {}} or {"hnsw": {"max_elements" (required), "M" 14,
//                                "ef_construction" 40, "ef" 500, "use_int8" false}}
//   "db_name": the database file. An existing file is loaded (a damaged one makes Init fail and is left as it is);
//              a missing one is written by the first Save. Without it Save fails.
//   "criterion": {"cosine": ...} (default) or {"refine": {"refine_num" 100, 10 to 500}}: the engine proposes
//                max(refine_num, topK) candidates, which are ranked again by their exact similarity.
//   "use_template_update" false, "update_threshold" 1, "update_weight" 1 (0 to 1): see UpdateTemplate.
// Other members are ignored (the facade hands over its whole configuration).
//
// Features are copied in; the dimension is set by the first feature added (or by the loaded file) and every
// later feature must match it. Scores are cosine similarities (the dot product for unit-length features).
// Every call returns 0 or one of the codes below. One caller thread at a time per database.
#ifndef QUORVEX_DB_FEATURE_DB_H
#define QUORVEX_DB_FEATURE_DB_H

#include <cstdint>
#include <memory>
#include <string>

#include "quorvex_db/db_vector.h"
#include "quorvex_db/feature_handle.h"

namespace Quorvex {
namespace DB {

enum FeatureDBStatus {
  kFeatureDBOk = 0,
  kFeatureDBInvalidArgument = -1,  // bad configuration, null or invalid feature, wrong dimension, null out pointer
  kFeatureDBNotInitialized = -2,   // no successful Init yet
  kFeatureDBNotFound = -3,         // no feature under the id
  kFeatureDBExists = -4,           // Add of an id that is already stored
  kFeatureDBFull = -5,             // the HNSW engine holds "max_elements" features
  kFeatureDBIoError = -6,          // the file cannot be read or written
  kFeatureDBCorruptFile = -7,      // the file is damaged, truncated or not a feature database
  kFeatureDBInternalError = -8,    // out of memory or a failing engine
};

// A score remap table: src_points ascending raw scores, dst_points the scores they map to; equal lengths.
struct remap_score_t {
  vector<float> src_points;
  vector<float> dst_points;
};

class FeatureDB {
 public:
  FeatureDB();
  ~FeatureDB();
  FeatureDB(const FeatureDB&) = delete;
  FeatureDB& operator=(const FeatureDB&) = delete;

  // A second Init replaces the database only when it succeeds.
  int Init(const char* config);

  int Add(const Feature& feature, const std::string& id);
  int Replace(const Feature& feature, const std::string& id);
  int Delete(const std::string& id);
  // Forgets every feature; the next feature added sets the dimension again.
  int Clear();
  // Writes the file whole: a temporary file beside it, synced, then renamed over it.
  int Save();
  // A new feature with a copy of the stored values and version.
  int Get(const std::string& id, Feature* out) const;
  uint32_t GetCount() const;

  // The best min(topK, count) matches, best first: ids receives exactly that many ids (its earlier entries are
  // dropped) and scores[0 .. n-1] their similarities; entries of scores beyond n are left as they are.
  int Search(const Feature& query, int topK, vector<std::string>* ids, float* scores) const;

  // With "use_template_update", the stored feature of id moves towards the new one when their similarity, mapped
  // through remap (raw when remap is null or empty), reaches "update_threshold": the template becomes the unit
  // vector of (1 - w) * template + w * feature (both taken at unit length, w = "update_weight").
  // Without it nothing changes and 0 is returned.
  int UpdateTemplate(const Feature& feature, const std::string& id, const remap_score_t* remap);

  // Scales the feature's values in place to unit length; unchanged when the squared length is within 0.001 of 1.
  // -1 for an empty holder, no data, a dimension below 1, a non-finite value or a zero vector.
  static int FeatureNormalize(const Feature& feature);
  static int FeatureNormalize(quorvex_feature_t* feature);

  // Maps a raw score through the table: below the first source point the first target value, above the last the
  // last target value, otherwise linear between neighbouring points. -1 without source points, for lists of
  // unequal lengths, a null table or out pointer, or a NaN score.
  static int ScoreNormalize(const remap_score_t& remap, float score, float* out);
  static int ScoreNormalize(const remap_score_t* remap, float score, float* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace DB
}  // namespace Quorvex

#endif
