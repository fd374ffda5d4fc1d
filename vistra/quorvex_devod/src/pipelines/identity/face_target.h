// The identity pipeline's record of one face, shared by every stage of the CIdentity handle. It crosses the
// library boundary through the handle's exported methods, so its fields, order and widths are fixed. Lists own
// their elements; frames and the feature are shared handles, so copying a record shares them.
#ifndef DEVOD_IDENTITY_FACE_TARGET_H
#define DEVOD_IDENTITY_FACE_TARGET_H

#include <stdint.h>

#include <string>

#include "api/devod_identity_api_c.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

// Why a face left the pipeline (filter_state); 0 while it is valid.
enum identity_filter_state_e : uint32_t {
  kFilterValid = 0,
  kFilterStrategy = 1,
  kFilterTrackFinished = 2,
  kFilterDetectConfidence = 3,
  kFilterAlign = 4,
  kFilterBlur = 5,
  kFilterPose = 6,
  kFilterQuality = 7,
  kFilterFaceSize = 8,
  kFilterCustom = 9,
  kFilterSelector = 10,
};

// The mode every track has until the caller or Recognize says otherwise.
constexpr int32_t kRecognizeModeDefault = KMODE_RECOGNIZE_VERIFY | KMODE_RECOGNIZE_LIVENESS;

struct face_target {
  uint64_t frame_user_value = 0;
  int32_t track_id = 0;
  int32_t rect[4] = {0, 0, 0, 0};  // left, top, width, height
  uint32_t reserved[4] = {0, 0, 0, 0};
  face_quality_t quality;
  DB::vector<Frame> images;
  DB::vector<Frame> full_images;
  DB::vector<std::string> verify_id;
  DB::vector<float> verify_score;
  Feature face_feature;
  float liveness_score = 0.0f;
  uint32_t filter_state = kFilterValid;

  face_target() = default;
  // A default record, then assignment: each list grows to four times the source's count only when too small.
  face_target(const face_target& other) : face_target() { *this = other; }
  face_target& operator=(const face_target& other) = default;

  // A valid face from a detection or a tracked target; its label is not kept.
  static face_target from_detection(const detect_result_t& d);
};

static_assert(sizeof(face_quality_t) == 136, "face_quality_t crosses library boundaries");
static_assert(sizeof(face_target) == 272, "face_target crosses library boundaries");

using face_target_list = DB::vector<face_target>;

}  // namespace Diviz
}  // namespace Quorvex

#endif
