/*
 * Keeps the set of labels a tracker handles and tests targets against it; the first registration
 * also opens the annotator that all later labels share.
 */
#include "modules/detect_track/sot_tracker/sot_tracker_base.h"

#include "utils/devod_log.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

int SotTracker::init(const qvon_item_ref& model_entry, int32_t id) {
  if (supported_id.empty()) {
    annotator = open_model_annotator(model_entry);
    DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
  }
  DEVOD_CHECK(!supported_id.count(id), kDevodInvalid);
  supported_id.insert(id);
  return 0;
}

bool SotTracker::supports(const qvon_item_ref& target) const {
  // A target without a label is looked up as label 0.
  return supported_id.count(qvon_get_int_or(target["label"], 0)) != 0;
}

}  // namespace Diviz
}  // namespace Quorvex
