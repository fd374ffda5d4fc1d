// The verify and liveness stages of the identity pipeline. The verify stage computes each face's feature with
// the face feature module, scales it to unit length and, given a feature database, searches it, updates the
// best match's template and remaps the scores; the liveness stage scores each face with the liveness module.
// Each stage with its module owns a single-worker pool on which its asynchronous form runs.
#ifndef DEVOD_IDENTITY_STAGES_H
#define DEVOD_IDENTITY_STAGES_H

#include <stdint.h>

#include <memory>

#include "pipelines/identity/face_target.h"
#include "pipelines/identity/identity_modules.h"
#include "pipelines/identity/thread_pool.h"
#include "quorvex_db/feature_db.h"

namespace Quorvex {
namespace Diviz {

// Statuses: 0, 75 without the module (logged, nothing written), or the first failing module or database
// status, which ends the run at that face (the faces before it keep their new values).
class IdentityVerify {
 public:
  // Without "face_feature" in the map the stage stays empty (0). Otherwise "topK" (default 1) and
  // "threshold" (default 0.95) of "modules"."face_feature", a pool, and the status of reading the remap table.
  int init(const module_map& modules, const qvon_item_ref& config);
  // With `db`: topK ranks searched into verify_id / verify_score (-1.0 where no match), the best match's
  // template updated and the scores remapped unless the database is empty; topK 0 searches nothing. A
  // feature module answering other than one feature for a face gives 75 and writes nothing to it.
  int process(face_target_list& faces, DB::FeatureDB* db);
  int process(shared_face_list& faces, DB::FeatureDB* db);
  // `process` on the stage's worker; the caller keeps the list, the stage and the database alive until it
  // has the result.
  Future<int> process_async(shared_face_list* faces, DB::FeatureDB* db);

  bool configured() const { return static_cast<bool>(module_); }
  int32_t top_k() const { return top_k_; }
  float threshold() const { return threshold_; }
  const DB::remap_score_t& remap() const { return remap_; }

 private:
  int process_face(face_target& face, DB::FeatureDB* db, DB::vector<align_result_t>& align,
                   DB::vector<feature_result_t>& features);
  template <class List>
  int process_list(List& faces, DB::FeatureDB* db);

  std::shared_ptr<ThreadPool> pool_;
  std::shared_ptr<IdentityFeatureModule> module_;
  DB::remap_score_t remap_;
  int32_t top_k_ = 1;
  float threshold_ = 0.95f;
};

class IdentityLiveness {
 public:
  // Without "liveness" in the map the stage stays empty; otherwise "threshold" (default 0.95) and a pool.
  int init(const module_map& modules, const qvon_item_ref& config);
  // Each face's liveness_score from its first picture (and its second, when it has one).
  int process(face_target_list& faces);
  int process(shared_face_list& faces);
  Future<int> process_async(shared_face_list* faces);

  bool configured() const { return static_cast<bool>(module_); }
  float threshold() const { return threshold_; }

 private:
  int process_face(face_target& face, DB::vector<align_result_t>& align);
  template <class List>
  int process_list(List& faces);

  std::shared_ptr<ThreadPool> pool_;
  std::shared_ptr<IdentityLivenessModule> module_;
  float threshold_ = 0.95f;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
