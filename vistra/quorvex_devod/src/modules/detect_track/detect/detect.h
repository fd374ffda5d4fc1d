// The detection stage of detect_track: one opened annotator per detector model, each sent the frame as one
// request; their targets become records, and boxes of one label that overlap too much are suppressed.
#ifndef DEVOD_DETECT_H
#define DEVOD_DETECT_H

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "utils/annotator.h"
#include "utils/qvon_value.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

enum detect_mode_e : int32_t {
  DETECT_MODE_ALL = 0,    // every detector, then the suppression
  DETECT_MODE_FIRST = 1,  // stop at the first detector that found anything; no suppression
};

// Overlap of two (left, top, width, height) boxes: the intersection counts both edges (+1) while the areas do
// not, so identical boxes give more than 1 and 1 x 1 or 2 x 2 ones a negative value. 0 when the boxes are
// apart or either has no area. Sums and products are taken in 64 bits, so no plug-in box overflows them.
float box_iou(const detect_result_t& a, const detect_result_t& b);

// The request every frame-only annotator call sends: {"id": 0, "targets": [{"image_id": 0, "image": frame}]}.
Qvon::Value frame_request(const Frame& frame);

class Detector {
 public:
  // Opens the models named by "modules"."detect_track"."detect" and reads "detect_nms_thres". 0 or 75.
  int init(const qvon_item_ref& config);
  // Replaces `out` by the targets of the detectors, in the order the "detect" list first names them. With
  // `result` given it receives the last response (also on failure). 0, 75 for a missing response, or the
  // failing annotator's own status. The frame must hold a picture.
  int detect(const Frame& frame, int32_t mode, DB::vector<detect_result_t>* out, Qvon::Value* result = nullptr);
  // Greedy suppression per label: of two kept boxes overlapping above `threshold` the one of strictly higher
  // confidence stays (the later one on a tie). The kept records move to the front and are numbered 0, 1, ...
  static void nms(DB::vector<detect_result_t>* list, float threshold);

  float nms_threshold() const { return nms_threshold_; }
  size_t size() const { return detectors_.size(); }

 private:
  std::vector<std::pair<std::string, Annotator>> detectors_;
  float nms_threshold_ = 0.3f;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
