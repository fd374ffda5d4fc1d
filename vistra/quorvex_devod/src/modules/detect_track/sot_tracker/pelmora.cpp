/*
 * Follows targets by sending the stored target documents back to the annotator with each frame.
 * update() empties track_doc_ and passes the supported detections to refine(); predict() turns the
 * stored targets into follow requests, reports the confident answers and passes their positions to
 * refine() too. refine() compares answer and stored target at the same index, so a position must
 * mean the same target in both lists.
 */
#include "modules/detect_track/sot_tracker/pelmora.h"

#include "modules/detect_track/detect/detect.h"
#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

int PelmoraTracker::update(const qvon_item_ref& response) {
  const qvon_item_ref targets = response["targets"];
  std::vector<int> positions;
  int k = 0;
  // k counts unsupported targets as well, because refine() uses the positions to index the full
  // list.
  for (const qvon_item_ref& target : targets) {
    if (supports(target)) positions.push_back(k);
    ++k;
  }
  // With nothing stored, no position finds an earlier box, so refine() sends each of them as a
  // start.
  track_doc_.reset(qvon_create_object());
  return refine(targets, positions);
}

int PelmoraTracker::predict(const Frame& frame, DB::vector<detect_result_t>* list) {
  for (const qvon_item_ref& target : track_doc_.Ref()["targets"]) {
    qvon_object_replace(target, "option", qvon_create_int(2));
    qvon_object_replace(target, "image", frame_to_qvon(frame));
  }
  const Qvon::Value response = this->annotator.Process(track_doc_);
  const int status = this->annotator.GetLastError();
  if (status != 0) {
    DEVOD_LOG_FAILED("this->annotator.GetLastError()", status);
    return status;
  }
  const qvon_item_ref qv_targets = response.Ref()["targets"];
  DEVOD_CHECK(qv_targets.IsValid(), kDevodInvalid);
  std::vector<int> positions;
  int i = 0;
  for (const qvon_item_ref& target : qv_targets) {
    // A missing confidence counts as 0 and falls under the limit. A target left out here drops
    // from track_doc_ only if refine() sends a start; otherwise the next frame asks for it again.
    const float confidence = static_cast<float>(qvon_get_double_or(target["confidence"], 0.0));
    if (confidence >= 0.3f) {
      positions.push_back(i);
      list->push_back(target_to_detect(target));
    }
    ++i;
  }
  return refine(qv_targets, positions);
}

int PelmoraTracker::refine(const qvon_item_ref& targets, const std::vector<int>& positions) {
  const qvon_item_ref stored = track_doc_.Ref()["targets"];
  std::vector<int> kept;
  Qvon::Value starts(qvon_create_array());
  for (const int k : positions) {
    const qvon_item_ref answer = targets[k];
    const qvon_item_ref before = stored[k];
    // Two 100x100 boxes shifted sideways by 20 share 8000 of 12000, 0.67, and the stored target
    // stays; shifted by 40 they share 6000 of 14000, 0.43, and it is started again.
    if (before.IsValid() && box_iou(target_to_detect(answer), target_to_detect(before)) > 0.5f) {
      kept.push_back(k);
      continue;
    }
    qvon_t* copy = qvon_duplicate(answer.item, 1);
    const qvon_item_ref copied{copy, nullptr};
    if (copied["option"].IsValid()) {
      qvon_object_replace(copied, "option", qvon_create_int(1));
    } else {
      qvon_t* option = qvon_create_int(1);
      if (!qvon_object_add(copied, "option", option, true)) qvon_delete(option);
    }
    // The array owns the copy only after a successful add; until then it has to be deleted here.
    if (copy && qvon_add_item_to_array(starts.c_qvon(), copy) != 1) qvon_delete(copy);
  }
  if (qvon_array_size(starts.c_qvon()) == 0) return 0;

  qvon_t* request = qvon_create_object();
  qvon_add_item_to_object(request, "id", qvon_create_int(0));
  qvon_add_item_to_object(request, "targets", starts.release());
  Qvon::Value response = this->annotator.Process(Qvon::Value(request));
  const int status = this->annotator.GetLastError();
  if (status != 0) {
    DEVOD_LOG_FAILED("this->annotator.GetLastError()", status);
    return status;
  }
  const qvon_item_ref started = response.Ref()["targets"];
  // The kept targets must be copied before the move below, since `stored` refers into the old
  // track_doc_. If only target 1 of 0, 1, 2 is restarted and one target is answered, the new order
  // is 1, 0, 2.
  if (started.IsArray())
    for (const int k : kept) qvon_add_item_to_array(started.item, qvon_duplicate(stored[k].item, 1));
  track_doc_ = std::move(response);
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
