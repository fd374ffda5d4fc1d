// The track stage of the identity pipeline: turns a frame into face records with the detect_track module and
// fills their quality with the face quality module. Every operation works on the caller's list in place and,
// except those that build the list, touches only faces whose filter_state is 0.
#ifndef DEVOD_IDENTITY_TRACK_H
#define DEVOD_IDENTITY_TRACK_H

#include <stdint.h>

#include "pipelines/identity/face_target.h"
#include "pipelines/identity/identity_modules.h"
#include "utils/module_base.h"

namespace Quorvex {
namespace Diviz {

// Statuses: 0, -1 when a needed module is not configured, 75 when the face quality module answers fewer
// records than there are valid faces, or the failing module's status.
class IdentityTrack {
 public:
  // Keeps the handle's module map (which outlives the stage).
  int init(const module_map& modules);
  // `targets` = the faces tracked in this frame; tracks that ended leave `status_map`.
  int process_detect_track(const Frame& frame, face_target_list& targets, identity_status_map& status_map);
  // `targets` = the faces detected in this frame (untracked, ids of the detections) with the quality of
  // `mode`; each face's images hold the whole frame.
  int detect(const Frame& frame, int32_t mode, face_target_list& targets);
  // The quality tasks of `mode` over the valid faces, their records stored into the faces.
  int process_with_detect_result(const Frame& frame, int32_t mode, face_target_list& targets);
  // The same over a face array built by the caller, one element per valid face in list order.
  int process_with_detect_result_inner(int32_t mode, const qvon_item_ref& faces, face_target_list& targets);
  // Recomputes the overall quality of every valid face from its own measurements.
  int process_quality(const Frame& frame, face_target_list& targets);

 private:
  const module_map* modules_ = nullptr;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
