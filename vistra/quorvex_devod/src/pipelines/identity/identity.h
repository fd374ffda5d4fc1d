// CIdentity: the face identity handle. Built from one pipeline configuration, it follows faces over successive
// frames (Track), keeps the best faces of every track in the identity selector, and on request computes their
// features, searches them in the caller's feature database and scores their liveness (Recognize), the two on
// their stages' own workers at once. Tracks whose face passed are finished (mode 0) and no longer selected.
// Every method stores its status as the last error unless it is said to leave it. Not locked: one caller
// thread per handle.
#ifndef DEVOD_IDENTITY_H
#define DEVOD_IDENTITY_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "pipelines/identity/face_target.h"
#include "quorvex_db/feature_db.h"

namespace Quorvex {
namespace Diviz {

class __attribute__((visibility("default"))) CIdentity {
 public:
  using custom_filter_t = std::function<bool(face_target&, void*)>;

  CIdentity();
  // Init with the text; its status shows through GetLastError.
  explicit CIdentity(const std::string& config_json);
  ~CIdentity();
  CIdentity(const CIdentity&) = delete;
  CIdentity& operator=(const CIdentity&) = delete;

  // Builds the modules and the stages; a second Init replaces the state ("double init!"). On failure the
  // handle holds no state.
  int Init(const std::string& config_json);
  void Release();
  int GetLastError() const { return last_error_; }

  // One video frame: `*targets` = every face tracked in it, each with its filter_state (0 for a face that
  // passed every step and was offered to the selector). `frame_liveness` may be empty.
  int Track(const Frame& frame, const Frame& frame_liveness, face_target_list* targets);
  // Takes every face the selector holds, runs the stages of `type` on the tracks whose mode has the bit, and
  // hands out copies, one inner list per track. A track with a passing face gets mode 0.
  int Recognize(DB::FeatureDB* db, identity_recognize_mode_e type, DB::vector<face_target_list>* result);
  // Detection without tracking, with the face quality of the `type` mode bits; each face holds the frame.
  int Detect(const Frame& frame, int32_t type, face_target_list* targets);
  // The face feature of every face (no search).
  int Extract(face_target_list& targets);
  // The liveness score of every face.
  int Liveness(face_target_list& targets);
  // The dot product of the features, remapped with `normalize`; without it the last error is left.
  int Compare(const Feature& feature1, const Feature& feature2, bool normalize, float* score);
  // A raw similarity through the face feature model's remap table.
  int NormalizeScore(float score, float* out);
  // New bounds of a configured face filter.
  int SetFilter(identity_filter_mode_e mode, float min, float max);
  // Stores the track's mode (0 finishes it); leaves the last error.
  int SetModeByTrackID(int32_t track_id, identity_recognize_mode_e mode);
  // Replaces the custom filter (an empty callback changes nothing); leaves the last error.
  int RegisterCustomFilterCallback(custom_filter_t callback, void* user_data);
  // Forgets every track, mode and held face.
  void Reset();

 private:
  struct IdentityImpl;
  // -1 stored and logged when the handle has no state.
  bool has_state();

  int last_error_ = 0;
  std::unique_ptr<IdentityImpl> real_handle;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
