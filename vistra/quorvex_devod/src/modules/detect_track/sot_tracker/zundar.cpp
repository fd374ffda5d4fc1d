/*
 * Hands the detector's supported targets to the plug-in's start-up and turns its answer to each
 * frame into detection records. The plug-in holds the targets between the calls, so predict() has
 * only the frame to send.
 */
#include "modules/detect_track/sot_tracker/zundar.h"

#include "modules/detect_track/detect/detect.h"
#include "utils/devod_log.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

int ZundarTracker::update(const qvon_item_ref& response) {
  const qvon_item_ref targets = response["targets"];
  // An empty target list leaves this true, so the response is then forwarded whole.
  bool all = true;
  for (const qvon_item_ref& target : targets) all = all && supports(target);
  Qvon::Value request;
  if (all) {
    request.reset(qvon_duplicate(response.item, 1));
  } else {
    // The chosen targets are deep copies because the response belongs to the caller. If none is
    // supported, the request still goes out, with an empty list.
    qvon_t* chosen = qvon_create_array();
    for (const qvon_item_ref& target : targets)
      if (supports(target)) qvon_add_item_to_array(chosen, qvon_duplicate(target.item, 1));
    request.reset(qvon_create_object());
    qvon_add_item_to_object(request.c_qvon(), "id", qvon_create_int(0));
    qvon_add_item_to_object(request.c_qvon(), "targets", chosen);
  }
  this->annotator.Startup(request);
  const int status = this->annotator.GetLastError();
  if (status != 0) {
    DEVOD_LOG_FAILED("this->annotator.GetLastError()", status);
    return status;
  }
  return 0;
}

int ZundarTracker::predict(const Frame& frame, DB::vector<detect_result_t>* list) {
  const Qvon::Value response = this->annotator.Process(frame_request(frame));
  const int status = this->annotator.GetLastError();
  if (status != 0) {
    DEVOD_LOG_FAILED("this->annotator.GetLastError()", status);
    return status;
  }
  const qvon_item_ref qv_targets = response.Ref()["targets"];
  // An answer without "targets" is an error, while an empty list succeeds and appends nothing.
  DEVOD_CHECK(qv_targets.IsValid(), kDevodInvalid);
  for (const qvon_item_ref& target : qv_targets) list->push_back(target_to_detect(target));
  return 0;
}

}  // namespace Diviz
}  // namespace Quorvex
