// Single-object trackers: thin clients of annotator plug-ins that follow targets between detection frames.
// On a detection frame the module hands each tracker the detector's response (update); on the frames
// between it asks for the targets still followed (predict), which then go to the multi-object trackers.
#ifndef DEVOD_SOT_TRACKER_BASE_H
#define DEVOD_SOT_TRACKER_BASE_H

#include <stdint.h>

#include <unordered_set>

#include "utils/annotator.h"
#include "utils/qvon_value.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class SotTracker {
 public:
  virtual ~SotTracker() = default;
  // The detector's last response, not owned and left unchanged. 0 or the plug-in's status.
  virtual int update(const qvon_item_ref& response) = 0;
  // Appends the targets still followed in `frame` to `list`. 0, 75 or the plug-in's status.
  virtual int predict(const Frame& frame, DB::vector<detect_result_t>* list) = 0;

  // Registers `label`; the first registration opens the plug-in of the "models" entry. 0, or 75 when the
  // plug-in does not open or the label is registered already.
  int init(const qvon_item_ref& model_entry, int32_t label);
  bool supports(const qvon_item_ref& target) const;
  Annotator& plugin() { return annotator; }

 protected:
  Annotator annotator;
  std::unordered_set<int32_t> supported_id;
};

}  // namespace Diviz
}  // namespace Quorvex

#endif
