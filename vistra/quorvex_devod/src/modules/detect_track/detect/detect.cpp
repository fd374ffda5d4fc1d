/*
 * Turns a frame into a list of labelled boxes. Detector::init opens the configured annotators in
 * list order; detect sends the same request to each, appends the converted targets to one list and
 * finally thins that list with nms, which relies on box_iou. Nothing is kept from one frame to the
 * next, so only init has to come first.
 */
#include "modules/detect_track/detect/detect.h"

#include <algorithm>

#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

float box_iou(const detect_result_t& a, const detect_result_t& b) {
  const int64_t x1 = std::max<int64_t>(a.left, b.left);
  const int64_t y1 = std::max<int64_t>(a.top, b.top);
  const int64_t x2 = std::min<int64_t>(int64_t{a.left} + a.width, int64_t{b.left} + b.width);
  const int64_t y2 = std::min<int64_t>(int64_t{a.top} + a.height, int64_t{b.top} + b.height);
  // Boxes that merely touch pass this test: two 10 x 10 boxes at left 0 and left 10, with equal
  // tops, have x1 = x2 = 10, so the intersection is 1 * 11 = 11 and the result 11 / (200 - 11),
  // about 0.058.
  if (x2 < x1 || y2 < y1) return 0.0f;
  const int64_t area_a = int64_t{a.width} * a.height;
  const int64_t area_b = int64_t{b.width} * b.height;
  if (area_a == 0 || area_b == 0) return 0.0f;
  const int64_t inter = (x2 - x1 + 1) * (y2 - y1 + 1);
  const float denominator = static_cast<float>(area_a + area_b) - static_cast<float>(inter);
  return static_cast<float>(inter) / denominator;
}

int Detector::init(const qvon_item_ref& doc) {
  const qvon_item_ref section = doc["modules"]["detect_track"];
  const qvon_item_ref config = section["detect"];
  DEVOD_CHECK(config.IsArray() && config.Size(), kDevodInvalid);
  for (const qvon_item_ref& iter : config) {
    const std::string name = iter.StringValue();
    Annotator opened = open_model_annotator(doc["models"][name.c_str()]);
    // A name listed twice replaces the annotator stored earlier and keeps its position, so no
    // model runs twice on a frame.
    auto found = std::find_if(detectors_.begin(), detectors_.end(), [&](const auto& d) { return d.first == name; });
    if (found != detectors_.end())
      found->second = opened;
    else
      detectors_.emplace_back(name, opened);
    if (!opened.IsValid()) {
      DEVOD_LOG_FAILED("detectors.at(iter.StringValue()).IsValid()", kDevodInvalid);
      return kDevodInvalid;
    }
  }
  nms_threshold_ = static_cast<float>(qvon_get_double_or(section["detect_nms_thres"], 0.3));
  return 0;
}

Qvon::Value frame_request(const Frame& frame) {
  qvon_t* target = qvon_create_object();
  qvon_add_item_to_object(target, "image_id", qvon_create_int(0));
  // When the conversion yields no node, the target is sent without an "image" member.
  if (qvon_t* image = frame_to_qvon(frame)) qvon_add_item_to_object(target, "image", image);
  qvon_t* targets = qvon_create_array();
  qvon_add_item_to_array(targets, target);
  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  qvon_add_item_to_object(request, "targets", targets);
  return Qvon::Value(request);
}

int Detector::detect(const Frame& frame, int32_t mode, DB::vector<detect_result_t>* out, Qvon::Value* result) {
  const Qvon::Value request = frame_request(frame);
  out->clear();
  for (auto& detector : detectors_) {
    Qvon::Value temporary;
    // All detectors share this holder, so its targets must be copied into the list before the next
    // response overwrites it.
    Qvon::Value* holder = result ? result : &temporary;
    *holder = detector.second.Process(request);
    const int status = detector.second.GetLastError();
    if (status != 0) {
      DEVOD_LOG_FAILED("detector.second.GetLastError()", status);
      return status;
    }
    if (!holder->IsValid()) {
      DEVOD_LOG_FAILED("out->IsValid()", kDevodInvalid);
      return kDevodInvalid;
    }
    for (const qvon_item_ref& target : holder->Ref()["targets"]) out->push_back(target_to_detect(target));
    if (out->count > 0 && mode == DETECT_MODE_FIRST) return 0;
  }
  // A configured threshold of 1 or more switches the suppression off.
  if (nms_threshold_ < 1.0f) nms(out, nms_threshold_);
  return 0;
}

void Detector::nms(DB::vector<detect_result_t>* list, float threshold) {
  const uint32_t n = list->count;
  std::vector<bool> keep(n, true);
  for (uint32_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    const detect_result_t& a = (*list)[i];
    // Once i is dropped it still drops later boxes of lower confidence.
    for (uint32_t j = i + 1; j < n; ++j) {
      const detect_result_t& b = (*list)[j];
      if (!keep[j] || a.label != b.label || !(box_iou(a, b) > threshold)) continue;
      // With three overlapping boxes of confidence 0.5, 0.6 and 0.4, the first loses to the second
      // but still removes the third, so 0.6 alone remains.
      if (a.confidence > b.confidence)
        keep[j] = false;
      else
        keep[i] = false;
    }
  }
  // Compacts in place: kept never exceeds i, so no record is overwritten before it has been read.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (!keep[i]) continue;
    (*list)[kept] = (*list)[i];
    (*list)[kept].id = kept;
    ++kept;
  }
  list->count = kept;
}

}  // namespace Diviz
}  // namespace Quorvex
