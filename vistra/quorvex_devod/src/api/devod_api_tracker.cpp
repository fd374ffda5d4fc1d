// The handle's operations on the detect_track module.
#include "api/devod_api.h"
#include "modules/detect_track/detect_track.h"

namespace Quorvex {
namespace Diviz {

// The mode goes to the module unchecked by this method. Detect, track and reset all name the same
// "detect_track" module.
int CDevod::TrackerDetect(const Frame& img, detect_mode_e mode, DB::vector<detect_result_t>* targets) {
  return Dispatch<DetectTrack>("detect_track", "Quorvex::Diviz::CDevod::TrackerDetect", true,
                               [&](DetectTrack& module) { return module.detect(img, mode, targets); });
}

int CDevod::TrackerTrack(const Frame& img, track_result_list_t* targets) {
  return Dispatch<DetectTrack>("detect_track", "Quorvex::Diviz::CDevod::TrackerTrack", true,
                               [&](DetectTrack& module) { return module.track(img, targets); });
}

// The module's reset contributes no status of its own, so the lambda supplies the handle's
// last_error_, as it stands after the reset, as the result for Dispatch.
int CDevod::TrackerReset() {
  return Dispatch<DetectTrack>("detect_track", "Quorvex::Diviz::CDevod::TrackerReset", false, [&](DetectTrack& module) {
    module.reset();
    return last_error_;
  });
}

}  // namespace Diviz
}  // namespace Quorvex
