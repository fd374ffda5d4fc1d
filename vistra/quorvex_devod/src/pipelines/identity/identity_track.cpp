/*
 * Builds the list of faces for a frame, by tracking or by plain detection, and attaches quality
 * records to them. The modules are looked up in the stored map on each call, not in init. For
 * quality, the valid faces are turned into a request array, passed to the quality module, and the
 * answers are matched back to the faces by position alone. The set of valid faces must therefore
 * not change between building the array and storing the records.
 */
#include "pipelines/identity/identity_track.h"

#include "modules/detect_track/detect_track.h"
#include "modules/quality/face_quality.h"
#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

namespace {

// Null when init has not run, when the entry is absent or when it is another kind of module. The
// returned pointer shares ownership, which keeps the tracker alive for the whole call.
std::shared_ptr<DetectTrack> find_tracker(const module_map* modules) {
  if (!modules) return nullptr;
  auto it = modules->find("detect_track");
  return it == modules->end() ? nullptr : std::dynamic_pointer_cast<DetectTrack>(it->second);
}

std::shared_ptr<IdentityQualityModule> find_quality(const module_map* modules) {
  return modules ? find_identity_module<IdentityQualityModule>(*modules, "face_quality") : nullptr;
}

void replace_with_detections(const DB::vector<detect_result_t>& found, face_target_list& targets) {
  targets.clear();
  for (const detect_result_t& d : found) targets.push_back(face_target::from_detection(d));
}

}  // namespace

int IdentityTrack::init(const module_map& modules) {
  // Only the address is kept, so modules added to the map later are found as well.
  modules_ = &modules;
  return 0;
}

int IdentityTrack::process_detect_track(const Frame& frame, face_target_list& targets,
                                        identity_status_map& status_map) {
  std::shared_ptr<DetectTrack> tracker = find_tracker(modules_);
  if (!tracker) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "detect_track should be enabled\n");
    return -1;
  }
  // Cleared only once a tracker is found: without one the caller's list stays as it was, while a
  // failed track call leaves it empty.
  targets.clear();
  track_result_list_t track_targets;
  const int status = tracker->track(frame, &track_targets);
  if (status != 0) {
    DEVOD_LOG_FAILED("tracker->track(frame, &track_targets)", status);
    return status;
  }
  replace_with_detections(track_targets.detect_result, targets);
  // Reached only after a successful track call, so a failure drops no status. Erasing an id the
  // map does not hold has no effect.
  for (const ended_track_t& ended : track_targets.ended) status_map.erase(static_cast<int32_t>(ended.id));
  return 0;
}

int IdentityTrack::detect(const Frame& frame, int32_t mode, face_target_list& targets) {
  std::shared_ptr<DetectTrack> tracker = find_tracker(modules_);
  if (!tracker) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "detect_track should be enabled\n");
    return -1;
  }
  targets.clear();
  DB::vector<detect_result_t> found;
  // mode does not affect the detection, which runs with DETECT_MODE_ALL; it only selects the
  // quality tasks below.
  int status = tracker->detect(frame, DETECT_MODE_ALL, &found);
  if (status != 0) {
    DEVOD_LOG_FAILED("tracker->detector.detect(frame, DETECT_MODE_ALL, &track_targets, &qvon_targets)", status);
    return status;
  }
  if (found.empty()) return 0;
  replace_with_detections(found, targets);
  // The quality tasks need the frame with every face, so the request is built from the new faces.
  status = process_with_detect_result(frame, mode, targets);
  if (status != 0) {
    DEVOD_LOG_FAILED("process_with_detect_result_inner(mode, qvon_targets[\"targets\"], targets)", status);
    return status;
  }
  // Happens last, so when the quality step fails the list holds the detected faces without images.
  for (face_target& face : targets) face.images.push_back(frame);
  return 0;
}

int IdentityTrack::process_with_detect_result(const Frame& frame, int32_t mode, face_target_list& targets) {
  Qvon::Value faces(qvon_create_array());
  for (const face_target& face : targets) {
    // Rejected faces are left out, so element i of the request is the i-th valid face, which is
    // the order the matching of the answers relies on.
    if (face.filter_state != kFilterValid) continue;
    detect_result_t d{};
    d.id = static_cast<uint32_t>(face.track_id);
    d.label = kLabelFace;
    d.left = face.rect[0];
    d.top = face.rect[1];
    d.width = face.rect[2];
    d.height = face.rect[3];
    d.confidence = face.quality.confidence;
    qvon_t* object = detect_to_target(d);
    if (qvon_t* image = frame_to_qvon(frame)) qvon_add_item_to_object(object, "image", image);
    qvon_add_item_to_array(faces.c_qvon(), object);
  }
  return process_with_detect_result_inner(mode, faces.Ref(), targets);
}

int IdentityTrack::process_with_detect_result_inner(int32_t mode, const qvon_item_ref& faces,
                                                    face_target_list& targets) {
  std::shared_ptr<IdentityQualityModule> quality = find_quality(modules_);
  // These exits come before the module is demanded. Without a quality module, mode 257 (kSoft with
  // kBlur) returns 0 and leaves the faces unchanged, mode 1 gives -1, and mode 0 or an empty array
  // is still a success.
  if (mode == 0 || faces.Size() == 0 || ((mode & quality_mode::kSoft) && !quality)) return 0;
  if (!quality) {
    DEVOD_LOG(QUORVEX_LOG_ERROR, "face_quality should be enabled\n");
    return -1;
  }
  DB::vector<face_quality_t> quality_result;
  const int status = quality->process(mode, faces, &quality_result);
  if (status != 0) {
    DEVOD_LOG_FAILED("face_quality->process(ctype, track_targets, &quality_result)", status);
    return status;
  }
  // From the back: result i belongs to the i-th valid face; surplus results at the front are dropped.
  uint32_t left = quality_result.count;
  // With four targets, the second one rejected, and three results, target 3 takes result 2, target
  // 2 takes result 1 and target 0 takes result 0. With only two results, targets 3 and 2 are
  // already overwritten when target 0 finds none left and the call fails.
  for (uint32_t i = targets.count; i-- > 0;) {
    face_target& face = targets[i];
    if (face.filter_state != kFilterValid) continue;
    if (left == 0) {
      DEVOD_LOG_FAILED("!src.empty()", kDevodInvalid);
      return kDevodInvalid;
    }
    // Replaces the whole record, including the confidence that came from the detection.
    face.quality = quality_result[--left];
  }
  return 0;
}

// The overall quality is a formula over the face's own record: it needs no face_quality module (a handle
// that runs the quality tasks softly, without one, still gets its scores).
int IdentityTrack::process_quality(const Frame&, face_target_list& targets) {
  // The score is written into the record that process_with_detect_result replaces as a whole, so
  // this has to run after it for the score to last.
  for (face_target& face : targets)
    if (face.filter_state == kFilterValid) face_quality_score(&face.quality);
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
