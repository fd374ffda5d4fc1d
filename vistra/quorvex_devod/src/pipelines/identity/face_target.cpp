/*
 * Turns one detection into a face record that starts out valid, with pictures, scores and feature
 * left at their defaults.
 */
#include "pipelines/identity/face_target.h"

namespace Quorvex {
namespace Diviz {

face_target face_target::from_detection(const detect_result_t& d) {
  face_target face;
  face.track_id = static_cast<int32_t>(d.id);
  face.rect[0] = d.left;
  face.rect[1] = d.top;
  face.rect[2] = d.width;
  face.rect[3] = d.height;
  face.quality.confidence = d.confidence;
  return face;
}

}  // namespace Diviz
}  // namespace Quorvex
