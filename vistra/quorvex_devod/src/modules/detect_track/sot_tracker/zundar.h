// The zundar tracker keeps nothing itself: the plug-in's start-up operation receives the detector's targets
// of the supported labels, and every frame request answers with the targets the plug-in follows.
#ifndef DEVOD_ZUNDAR_H
#define DEVOD_ZUNDAR_H

#include "modules/detect_track/sot_tracker/sot_tracker_base.h"

namespace Quorvex {
namespace Diviz {

class ZundarTracker : public SotTracker {
 public:
  // The whole response when every target is of a supported label, else {"id": 0, "targets": [those]}.
  int update(const qvon_item_ref& response) override;
  // Every answered target, without threshold or label filter.
  int predict(const Frame& frame, DB::vector<detect_result_t>* list) override;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
