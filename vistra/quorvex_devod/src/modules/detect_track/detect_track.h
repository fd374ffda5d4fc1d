// The detect_track module: finds the targets of every frame with the detector, follows them between
// detection frames with single-object trackers when the period is above 1, gives them stable track ids with
// one multi-object tracker per label, optionally re-checks tracked faces, and reports the frame's tracked
// targets (each with the box of the detection its track took) and the tracks that ended.
#ifndef DEVOD_DETECT_TRACK_H
#define DEVOD_DETECT_TRACK_H

#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "modules/detect_track/detect/detect.h"
#include "modules/detect_track/mot_tracker/mot_tracker.h"
#include "modules/detect_track/sot_tracker/sot_tracker_base.h"
#include "modules/detect_track/verify_checker/checker.h"
#include "utils/module_base.h"

namespace Quorvex {
namespace Diviz {

class DetectTrack : public ModuleBase {
 public:
  // Reads "modules"."detect_track": the detectors, "sot_tracker" {"period", "depatch"}, "mot_tracker"
  // {"drop_len", "conf_decay"} and the optional "verify_checker". 0, 75 for a missing or invalid item (a
  // period below 1, a negative drop length, a decay outside [0, 1]) or the failing part's code.
  int init(const qvon_item_ref& config) override;
  // Detection alone. -1 without a frame or list, else the detector's status.
  int detect(const Frame& img, int32_t mode, DB::vector<detect_result_t>* targets);
  // One frame: replaces both lists of `targets`. 0, -1 without a frame or list, or the status of the
  // detector or of a single-object tracker's prediction (then no multi-object tracker has been stepped).
  int track(const Frame& img, track_result_list_t* targets);
  // Every multi-object tracker forgets its tracks and ids; the next frame is a detection frame.
  void reset();

  int32_t period() const { return period_; }
  int32_t drop_len() const { return drop_len_; }
  float conf_decay() const { return conf_decay_; }
  const Detector& detector() const { return detector_; }
  const std::map<uint32_t, std::shared_ptr<MotTracker>>& mot_trackers() const { return mot_trackers_; }
  const std::map<std::string, std::shared_ptr<SotTracker>>& sot_trackers() const { return sot_trackers_; }
  const std::shared_ptr<Checker>& verify_checker() const { return verify_checker_; }

 private:
  int init_sot_trackers(const qvon_item_ref& doc, const qvon_item_ref& depatch);
  int run_schedule(const Frame& img, track_result_list_t* targets);

  Detector detector_;
  // Ordered maps: any fixed order serves, and this one is reproducible.
  std::map<uint32_t, std::shared_ptr<MotTracker>> mot_trackers_;
  std::map<std::string, std::shared_ptr<SotTracker>> sot_trackers_;
  std::shared_ptr<Checker> verify_checker_;
  int32_t period_ = 1;
  int32_t countdown_ = 1;
  int32_t drop_len_ = 25;
  float conf_decay_ = 0.85f;
};

ModuleBase* create_detect_track();

}  // namespace Diviz
}  // namespace Quorvex

#endif
