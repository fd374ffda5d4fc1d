// What the identity pipeline needs of the modules it drives besides detect_track: the face quality, face
// feature, liveness and identity selector modules, each seen through one small interface. A module serves the
// pipeline by deriving from its interface as well as from ModuleBase; the stages find it in the handle's
// module map under its registry name and use it only through this interface.
#ifndef DEVOD_IDENTITY_MODULES_H
#define DEVOD_IDENTITY_MODULES_H

#include <stdint.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "pipelines/identity/face_target.h"
#include "utils/module_base.h"
#include "utils/qvon_value.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

// The face quality mode bits the pipeline passes.
namespace quality_mode {
constexpr int32_t kBlur = 1;
constexpr int32_t kAlign = 4;
constexpr int32_t kHeadpose = 8;
// A missing face quality module is then no failure.
constexpr int32_t kSoft = 256;
}  // namespace quality_mode

// Track id to identity_recognize_mode_e bits.
using identity_status_map = std::unordered_map<int32_t, int32_t>;
using shared_face_list = std::vector<std::shared_ptr<face_target>>;
// Track id to the faces a selector holds for it.
using selected_face_map = std::unordered_map<int32_t, shared_face_list>;

// "face_quality".
class IdentityQualityModule {
 public:
  virtual ~IdentityQualityModule() = default;
  // `faces`: an array of {"id", "image_id", "label", "roi", "confidence", "image"}; one record per face
  // appended to `out`, in order. 0 or the module's status.
  virtual int process(int32_t mode, const qvon_item_ref& faces, DB::vector<face_quality_t>* out) = 0;
  // The overall quality of one record, from its own measurements.
  virtual float overall_quality(const face_quality_t& record) const = 0;
};

// "face_feature".
class IdentityFeatureModule {
 public:
  virtual ~IdentityFeatureModule() = default;
  // The features of the faces (their key points) in `frame` (possibly empty), appended to `out`.
  virtual int process(const Frame& frame, const DB::vector<align_result_t>& faces,
                      DB::vector<feature_result_t>* out) = 0;
  // The feature model's score remap table.
  virtual int get_remap(DB::remap_score_t* remap) = 0;
};

// "liveness".
class IdentityLivenessModule {
 public:
  virtual ~IdentityLivenessModule() = default;
  // One score per face of `faces1` into `scores`; frame2 may be empty.
  virtual int process(const Frame& frame1, const Frame& frame2, const DB::vector<align_result_t>& faces1,
                      const DB::vector<align_result_t>& faces2, float* scores) = 0;
};

// "identity_selector": keeps, per track, shared copies of the best faces until they are taken out.
class IdentitySelectorModule {
 public:
  virtual ~IdentitySelectorModule() = default;
  // Offers the valid faces of tracks whose mode is not 0; may set filter_state 10 on a refused face.
  virtual int push(const Frame& frame, const Frame& frame_liveness, face_target_list& faces,
                   const identity_status_map& status_map) = 0;
  // Everything held moves to `out`.
  virtual void pop_all(selected_face_map* out) = 0;
};

// The module `name` of the map as the interface I; null when absent or of another kind.
template <class I>
std::shared_ptr<I> find_identity_module(const module_map& modules, const char* name) {
  auto it = modules.find(name);
  if (it == modules.end()) return nullptr;
  return std::dynamic_pointer_cast<I>(it->second);
}

}  // namespace Diviz
}  // namespace Quorvex

#endif
