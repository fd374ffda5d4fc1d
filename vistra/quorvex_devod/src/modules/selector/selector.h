// The "selector" module: per track, the few best records (by their overall quality) of a target seen over
// many frames, each optionally with crops around its box and the whole frame, until the caller pops them.
// Push and the taking-out step of pop share one mutex, so one thread may push while another pops.
#ifndef DEVOD_SELECTOR_H
#define DEVOD_SELECTOR_H

#include <stdint.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "modules/selector/crop.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class Selector : public ModuleBase {
 public:
  // Reads "modules"."selector" {"capacity", "expand_ratio", "max_size", "crop_image", "keep_full_image"}
  // with their defaults; always 0.
  int init(const qvon_item_ref& config) override;
  // Target i with quality i (same count): kept when its track holds fewer than capacity records or it is
  // strictly better than the worst held one, which it then replaces. -1 without frame 1.
  int push(const Frame& frame1, const Frame& frame2, const DB::vector<detect_result_t>& targets,
           const DB::vector<face_quality_t>& qualities);
  // Takes out the records of one track (-1: of every track) and appends copies to *result (count reset
  // first). A track not held gives an empty result. -1 for a null result.
  int pop(const int32_t& track_id, DB::vector<selector_result_t>* result);

  const selector_settings_t& settings() const { return settings_; }

 protected:
  selector_settings_t settings_;
  std::mutex mutex_;

 private:
  std::unordered_map<int32_t, std::vector<selector_result_t>> store_;
};

ModuleBase* create_selector();

}  // namespace Diviz
}  // namespace Quorvex

#endif
