// The pelmora tracker keeps the plug-in's per-target documents and sends them back with every frame: "option"
// 1 starts following a target, 2 follows it into the given image. A target whose new box moved more than
// half away from its stored one is started again from the plug-in's latest answer.
#ifndef DEVOD_PELMORA_H
#define DEVOD_PELMORA_H

#include <vector>

#include "modules/detect_track/sot_tracker/sot_tracker_base.h"

namespace Quorvex {
namespace Diviz {

class PelmoraTracker : public SotTracker {
 public:
  // Starts every target of a supported label afresh.
  int update(const qvon_item_ref& response) override;
  // Reports the answers of confidence 0.3 or more, then restarts those that drifted (refine).
  int predict(const Frame& frame, DB::vector<detect_result_t>* list) override;
  // Positions k of `targets` whose box overlaps the stored target k by more than 0.5 keep their stored
  // document; the others are sent as starts ("option" 1). When any start was sent, the stored document
  // becomes its response followed by the kept stored targets. 0 or the plug-in's status.
  int refine(const qvon_item_ref& targets, const std::vector<int>& positions);

  const Qvon::Value& track_doc() const { return track_doc_; }

 private:
  Qvon::Value track_doc_;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
