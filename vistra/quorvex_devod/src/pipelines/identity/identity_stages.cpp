/*
 * Runs the face feature and liveness modules over lists of faces, one face per module call. In
 * both stages process_list accepts either list form through face_of and hands each face to
 * process_face, which lends the face's key points to a one-element align list and writes the
 * results into the face. The asynchronous forms queue the same process call on the stage's pool.
 * init has to run first, since a stage without its module refuses to process.
 */
#include "pipelines/identity/identity_stages.h"

#include <stdexcept>

#include "utils/devod_log.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

namespace {

// These overloads let one process_list template serve lists of records and lists of shared
// pointers. The pointer form dereferences unchecked, so a shared list must hold no null entries.
face_target& face_of(face_target& face) { return face; }
face_target& face_of(const std::shared_ptr<face_target>& face) { return *face; }

// Lends a face's key points to the one-element align list for one module call: both stages may read the
// same record at once, so the points are shared, never moved or copied.
class BorrowedPoints {
 public:
  BorrowedPoints(align_result_t& record, const DB::vector<point2f_t>& points)
      : points_(record.points), data_(points_.data), count_(points_.count), capacity_(points_.capacity) {
    points_.data = points.data;
    points_.count = points.count;
    points_.capacity = points.capacity;
  }
  // Gives the record its own buffer back, so that the align list, when destroyed or lent to the
  // next face, no longer refers to storage belonging to this face.
  ~BorrowedPoints() {
    points_.data = data_;
    points_.count = count_;
    points_.capacity = capacity_;
  }
  BorrowedPoints(const BorrowedPoints&) = delete;
  BorrowedPoints& operator=(const BorrowedPoints&) = delete;

 private:
  // Must stay the first member: members are initialised in declaration order, and the three saved
  // fields are read through this reference.
  DB::vector<point2f_t>& points_;
  point2f_t* data_;
  uint32_t count_;
  uint32_t capacity_;
};

DB::vector<align_result_t> face_align_list() {
  DB::vector<align_result_t> align;
  align_result_t record;
  record.label = kLabelFace;
  align.push_back(record);
  return align;
}

// Grows with -1.0 or cuts to n entries, and values already present are kept: {0.9} with n = 3
// becomes {0.9, -1, -1}, and {0.8, 0.7} with n = 1 becomes {0.8}. Zero or a negative n empties the
// list.
void resize_scores(DB::vector<float>& scores, int32_t n) {
  const uint32_t wanted = n > 0 ? static_cast<uint32_t>(n) : 0u;
  while (scores.count < wanted) scores.push_back(-1.0f);
  scores.count = wanted;
}

}  // namespace

// ------------------------------------------------------------------ verify

int IdentityVerify::init(const module_map& modules, const qvon_item_ref& config) {
  module_ = find_identity_module<IdentityFeatureModule>(modules, "face_feature");
  if (!module_) return 0;
  const qvon_item_ref section = config["modules"]["face_feature"];
  top_k_ = qvon_get_int_or(section["topK"], 1);
  threshold_ = qvon_get_float_or(section["threshold"], 0.95f);
  pool_ = std::make_shared<ThreadPool>(1);
  // The table is read once and kept for each later template update and score remap. A failure is
  // returned with module_ and pool_ already set, so configured() is true even then.
  return module_->get_remap(&remap_);
}

int IdentityVerify::process_face(face_target& face, DB::FeatureDB* db, DB::vector<align_result_t>& align,
                                 DB::vector<feature_result_t>& features) {
  features.clear();
  int ret;
  {
    // The inner block ends the loan as soon as the module call returns, before anything is written
    // to the face.
    BorrowedPoints borrowed(align[0], face.quality.align.points);
    const Frame picture = face.images.count > 0 ? face.images[0] : Frame();
    ret = module_->process(picture, align, &features);
  }
  // Done before the status check, so a module that fails but still delivers one feature leaves it
  // in the face. Normalising here means that Search and UpdateTemplate both receive the scaled
  // feature.
  if (features.count == 1) {
    face.face_feature = features[0].feature;
    DB::FeatureDB::FeatureNormalize(face.face_feature);
  }
  if (ret != 0) {
    DEVOD_LOG_FAILED("ret", ret);
    return ret;
  }
  DEVOD_CHECK(features.count == 1, kDevodInvalid);
  if (!db) return 0;
  // Search gets only a raw pointer for the scores, so the list must already have top_k_ elements.
  resize_scores(face.verify_score, top_k_);
  if (top_k_ <= 0) {
    face.verify_id.clear();
    return 0;
  }
  ret = db->Search(face.face_feature, top_k_, &face.verify_id, face.verify_score.data);
  if (ret != 0) {
    DEVOD_LOG_FAILED("handle_for_db->Search( target.face_feature, topK_, &target.verify_id, target.verify_score.data())",
                     ret);
    return ret;
  }
  // With an empty database the scores stay as Search left them, neither remapped nor used for a
  // template update.
  if (db->GetCount() == 0) return 0;
  if (!face.verify_id.empty()) {
    ret = db->UpdateTemplate(face.face_feature, face.verify_id[0], &remap_);
    if (ret != 0) {
      DEVOD_LOG_FAILED("handle_for_db->UpdateTemplate(target.face_feature, target.verify_id[0], &remap)", ret);
      return ret;
    }
  }
  // The loop covers all top_k_ entries, including any that still hold the -1.0 filler. If one
  // fails, the entries before it are already remapped and the rest are not.
  for (float& score : face.verify_score) {
    ret = DB::FeatureDB::ScoreNormalize(remap_, score, &score);
    if (ret != 0) {
      DEVOD_LOG_FAILED("normalize_score(score, &score)", ret);
      return ret;
    }
  }
  return 0;
}

template <class List>
int IdentityVerify::process_list(List& faces, DB::FeatureDB* db) {
  if (!module_) {
    DEVOD_LOG_FAILED("handle != nullptr", kDevodInvalid);
    return kDevodInvalid;
  }
  // The align list is local to the run, so a verify run and a liveness run on the same faces each
  // redirect their own record and only read the face's points.
  DB::vector<align_result_t> align = face_align_list();
  DB::vector<feature_result_t> features;
  for (auto& entry : faces) {
    const int ret = process_face(face_of(entry), db, align, features);
    if (ret != 0) return ret;
  }
  return 0;
}

int IdentityVerify::process(face_target_list& faces, DB::FeatureDB* db) { return process_list(faces, db); }
int IdentityVerify::process(shared_face_list& faces, DB::FeatureDB* db) { return process_list(faces, db); }

Future<int> IdentityVerify::process_async(shared_face_list* faces, DB::FeatureDB* db) {
  if (!module_ || !pool_) {
    DEVOD_LOG_FAILED("handle != nullptr", kDevodInvalid);
    return Future<int>::ready(kDevodInvalid);
  }
  // The catch covers only the queuing of the task. Failures up to that point come back as a ready
  // future, so callers read every status the same way.
  try {
    return pool_->enqueue([this, faces, db] { return process(*faces, db); });
  } catch (const std::exception&) {
    return Future<int>::ready(QUORVEX_E_FAIL);
  }
}

// ------------------------------------------------------------------ liveness

int IdentityLiveness::init(const module_map& modules, const qvon_item_ref& config) {
  module_ = find_identity_module<IdentityLivenessModule>(modules, "liveness");
  if (!module_) return 0;
  threshold_ = qvon_get_float_or(config["modules"]["liveness"]["threshold"], 0.95f);
  pool_ = std::make_shared<ThreadPool>(1);
  return 0;
}

int IdentityLiveness::process_face(face_target& face, DB::vector<align_result_t>& align) {
  BorrowedPoints borrowed(align[0], face.quality.align.points);
  const Frame picture1 = face.images.count >= 1 ? face.images[0] : Frame();
  const Frame picture2 = face.images.count >= 2 ? face.images[1] : Frame();
  // The same align list serves both pictures, so the second one is read with the key points of the
  // first. The list has one element, so the module has a single score to write, directly into the
  // face.
  const int ret = module_->process(picture1, picture2, align, align, &face.liveness_score);
  if (ret != 0) DEVOD_LOG_FAILED("ret", ret);
  return ret;
}

template <class List>
int IdentityLiveness::process_list(List& faces) {
  if (!module_) {
    DEVOD_LOG_FAILED("handle != nullptr", kDevodInvalid);
    return kDevodInvalid;
  }
  DB::vector<align_result_t> align = face_align_list();
  for (auto& entry : faces) {
    const int ret = process_face(face_of(entry), align);
    if (ret != 0) return ret;
  }
  return 0;
}

int IdentityLiveness::process(face_target_list& faces) { return process_list(faces); }
int IdentityLiveness::process(shared_face_list& faces) { return process_list(faces); }

Future<int> IdentityLiveness::process_async(shared_face_list* faces) {
  if (!module_ || !pool_) {
    DEVOD_LOG_FAILED("handle != nullptr", kDevodInvalid);
    return Future<int>::ready(kDevodInvalid);
  }
  try {
    // The task holds raw pointers to the stage and the list, so both must outlive it.
    return pool_->enqueue([this, faces] { return process(*faces); });
  } catch (const std::exception&) {
    return Future<int>::ready(QUORVEX_E_FAIL);
  }
}

}  // namespace Diviz
}  // namespace Quorvex
