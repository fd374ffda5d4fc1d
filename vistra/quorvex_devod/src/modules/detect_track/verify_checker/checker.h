// The verify checker guards face track ids: on every step it extracts a feature of each tracked face through a
// feature annotator and reports the ids whose feature is too unlike the one the same id had at the latest
// check that produced features, so that the module can give those tracks fresh ids.
#ifndef DEVOD_CHECKER_H
#define DEVOD_CHECKER_H

#include <stdint.h>

#include <map>
#include <vector>

#include "utils/annotator.h"
#include "utils/qvon_value.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class Checker {
 public:
  // Width and height of the picture of one face, and the square it is resized into.
  static constexpr int32_t kCanvasWidth = 178;
  static constexpr int32_t kCanvasHeight = 218;
  static constexpr int32_t kFaceLeft = 35;
  static constexpr int32_t kFaceTop = 81;
  static constexpr int32_t kFaceSide = 110;

  // Opens the annotator of "models".<"module"> and reads "threshold", "interval" and "queue_size" of
  // "modules"."detect_track"."verify_checker". 0, or 75 when the annotator does not open.
  int init(const qvon_item_ref& doc);
  // Fills `changed` with the ids of `faces` (id = track id) whose cosine similarity to their previous
  // feature is below the threshold. Ids seen for the first time are never reported; a step whose
  // extraction fails reports nothing and keeps the previous features. Always 0.
  int verify(const Frame& img, const DB::vector<detect_result_t>& faces, std::vector<uint32_t>* changed);

  // The canvas of one face: zeros, with the box's square (widened by a quarter, centred on the box) resized
  // into the face square, clipped to the frame. Empty when it cannot be allocated.
  static Frame face_canvas(const Frame& img, const detect_result_t& box);

  float threshold() const { return threshold_; }
  int32_t interval() const { return interval_; }
  int32_t queue_size() const { return queue_size_; }
  const std::map<int32_t, Feature>& previous_features() const { return previous_features_; }

 private:
  int extract(const Frame& img, const DB::vector<detect_result_t>& faces);

  std::map<int32_t, Feature> previous_features_;
  std::map<int32_t, Feature> current_features_;
  Annotator annotator;
  float threshold_ = 0.1f;
  int32_t interval_ = 1;
  int32_t queue_size_ = 1;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
