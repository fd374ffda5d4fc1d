// "action": what a tracked person is doing, from a short clip of that person. Frames are pushed in stream
// order with the tracker's targets; every sampling-step-th frame is kept (eight at most) together with the
// boxes of every body track, and a pop sends, per track, the crops around the track and its box in each
// crop to the action annotator, which answers with class scores.
#ifndef DEVOD_ACTION_H
#define DEVOD_ACTION_H

#include <stdint.h>

#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "utils/annotator.h"
#include "utils/module_base.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

class Action : public ModuleBase {
 public:
  // Reads "frame_rate" (25, at least 2) and "context_x" (0.2); 0, or 75 for a bad frame rate or an
  // annotator that does not open.
  int init(const qvon_item_ref& config) override;
  // Buffers a sampled frame and the boxes of its bodies (other labels are ignored). Always 0.
  int push(const Frame& frame, const DB::vector<detect_result_t>& targets);
  // While eight frames are buffered: one result per asked track (track_id -1 asks for all) with at least four
  // boxes, scored by the annotator; the oldest buffered frame is then dropped. -1 for a null out, 75 for a
  // box whose frame is gone or an answer missing or of the wrong size, else the annotator's status.
  int pop(uint32_t track_id, DB::vector<action_result_t>* out);
  // Empties the buffers; the next sampled frame is the sampling step-th push. Always 0.
  int reset();

  uint64_t sampling_step() const { return sampling_step_; }
  uint64_t buffer_length() const { return buffer_length_; }

  struct Entry {
    int32_t frame;
    int32_t left, top, width, height;
  };
  using Queue = std::deque<Entry>;

 private:
  float context_x_ = 0.2f;
  uint64_t buffer_length_ = 0;
  uint64_t sampling_step_ = 1;
  int32_t frame_counter_ = -1;
  const uint64_t clip_length_ = 8;
  const uint64_t missing_allowance_ = 4;
  const uint64_t window_ = 4;
  std::mutex mutex_;
  std::unordered_map<uint32_t, Queue> tracks_;
  std::map<uint64_t, Frame> pts_buffer_;
  Annotator annotator_;
};

ModuleBase* create_action();

}  // namespace Diviz
}  // namespace Quorvex

#endif
