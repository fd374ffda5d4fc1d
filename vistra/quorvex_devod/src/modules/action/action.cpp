/*
 * Scores an action for each tracked body over a clip of sampled frames. After init has set the
 * sampling step, push stores every sampled frame by its number and appends the body boxes to one
 * queue per track. Once the frame buffer is full, pop copies both under the mutex, joins them by
 * frame number, crops a common region from each frame and sends all tracks to the model in one
 * request. Answers are matched to results by position.
 */
#include "modules/action/action.h"

#include <math.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "utils/devod_log.h"
#include "utils/module_request.h"
#include "utils/qvon_convert.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

// Allocation failure gives a null pointer instead of an exception.
ModuleBase* create_action() { return new (std::nothrow) Action(); }

namespace {

qvon_t* area_item(int32_t left, int32_t top, int32_t width, int32_t height) {
  int32_t v[4] = {left, top, width, height};
  return qvon_create_ext_object(kQvonArea, v);
}

// Clamps a widened coordinate into the 32-bit range before truncating it.
int32_t trunc_to_int(double v) {
  // The negated comparison also catches NaN, which becomes INT32_MIN.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

int Action::init(const qvon_item_ref& config) {
  const qvon_item_ref section = config["modules"]["action"];
  const int64_t frame_rate = qvon_get_int64_or(section["frame_rate"], 25);
  context_x_ = static_cast<float>(qvon_get_double_or(section["context_x"], 0.2));
  DEVOD_CHECK(frame_rate >= 2, kDevodInvalid);
  // Bounded so that frame numbers and their differences stay inside 32 bits.
  const uint64_t window_frames = window_ * static_cast<uint64_t>(std::min<int64_t>(frame_rate, 1 << 20));
  // With a window_ of 2, a rate of 25 and a clip_length_ of 8, there are 50 window frames, the
  // step is 6 and the buffer length is 50 - 2 = 48.
  sampling_step_ = window_frames / clip_length_;
  buffer_length_ = window_frames - (window_frames % sampling_step_);
  Annotator& annotator = annotator_;
  annotator = open_model_annotator(qvon_member_ref(config["models"], section["module"].StringValue()));
  DEVOD_CHECK(annotator.IsValid(), kDevodInvalid);
  // The first push raises this to 0, a multiple of any step, so the first frame is sampled.
  frame_counter_ = -1;
  return 0;
}

int Action::push(const Frame& frame, const DB::vector<detect_result_t>& targets) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Wraps like the 32-bit counter it is, without the undefined signed overflow.
  frame_counter_ = static_cast<int32_t>(static_cast<uint32_t>(frame_counter_) + 1u);
  const int32_t counter = frame_counter_;
  // Between samples both the frame and its targets are ignored; a step of 6 keeps frames 0, 6, 12
  // and so on.
  if (static_cast<uint64_t>(static_cast<int64_t>(counter)) % sampling_step_ != 0) return 0;
  pts_buffer_[static_cast<uint64_t>(static_cast<int64_t>(counter))] = frame;
  // The map is ordered by frame number, so its first entry is the oldest.
  if (pts_buffer_.size() > clip_length_) pts_buffer_.erase(pts_buffer_.begin());
  // With a buffer length of 48, frame 48 expires a box from frame 0. At most one box per track
  // leaves here on each sampled push.
  const int64_t expired = int64_t{counter} - static_cast<int64_t>(buffer_length_);
  for (auto& track : tracks_)
    if (!track.second.empty() && track.second.front().frame <= expired) track.second.pop_front();
  for (const detect_result_t& t : targets) {
    if (t.label != kLabelBody) continue;
    Queue& queue = tracks_[t.id];
    queue.push_back({counter, t.left, t.top, t.width, t.height});
    if (queue.size() > clip_length_) queue.pop_front();
  }
  // With a step of 6 and an allowance of 2, at frame 48 the limit is 36: a track last seen at 30
  // is erased, one seen at 36 stays.
  const int64_t missing = int64_t{counter} - static_cast<int64_t>(missing_allowance_ * sampling_step_);
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    if (!it->second.empty() && it->second.back().frame < missing)
      it = tracks_.erase(it);
    else
      ++it;
  }
  return 0;
}

int Action::pop(uint32_t track_id, DB::vector<action_result_t>* result) {
  DEVOD_CHECK(result, -1);
  result->clear();
  std::vector<std::pair<uint32_t, Queue>> tracks;
  std::map<uint64_t, Frame> pts_buffer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Until the buffer is full, the call succeeds with an empty result.
    if (pts_buffer_.size() != clip_length_) return 0;
    if (track_id == UINT32_MAX) {
      tracks.assign(tracks_.begin(), tracks_.end());
    } else {
      auto found = tracks_.find(track_id);
      if (found != tracks_.end()) tracks.emplace_back(*found);
    }
    // Working on copies lets cropping and the model run without holding the lock against push.
    pts_buffer = pts_buffer_;
    // Removing the oldest frame uses up this clip, whichever track was asked for: another pop
    // returns an empty result until push samples a new frame.
    pts_buffer_.erase(pts_buffer_.begin());
  }

  Qvon::Value request(qvon_create_array());
  for (auto& track : tracks) {
    if (track.second.size() < clip_length_ - missing_allowance_) continue;
    action_result_t r;
    r.id = track.first;
    // This copy is consumed below while boxes are matched to frames.
    Queue queue = track.second;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const Entry& e : queue) {
      const uint64_t tmp_frame_cnt = static_cast<uint64_t>(static_cast<int64_t>(e.frame));
      DEVOD_CHECK(pts_buffer.count(tmp_frame_cnt), kDevodInvalid);
      r.frames.push_back(action_frame_t{pts_buffer[tmp_frame_cnt], area_t{e.left, e.top, e.width, e.height}});
      // Edges are summed in 64 bits, so left + width cannot overflow.
      const int64_t l = e.left, t = e.top, rr = l + e.width, b = t + e.height;
      if (first) {
        left = l, top = t, right = rr, bottom = b;
        first = false;
      } else {
        left = std::min(left, l), top = std::min(top, t), right = std::max(right, rr), bottom = std::max(bottom, b);
      }
    }
    r.area = area_t{static_cast<int32_t>(left), static_cast<int32_t>(top), trunc_to_int(double(right - left)),
                    trunc_to_int(double(bottom - top))};
    area_t clip = r.area;
    // Only boxes taller than wide gain side context. For left 10, width 40, height 65 and context
    // 0.2, f is 8, so the clip has left 2 and width 56; r.area keeps the unwidened box.
    if (context_x_ > 0 && r.area.width < r.area.height) {
      const float f = context_x_ * static_cast<float>(r.area.width);
      clip.left = trunc_to_int(static_cast<double>(static_cast<float>(r.area.left) - f));
      clip.width = trunc_to_int(static_cast<double>(f + f + static_cast<float>(r.area.width)));
    }
    qvon_t* frames = qvon_create_array();
    qvon_t* rects = qvon_create_array();
    for (const auto& buffered : pts_buffer) {
      const Frame crop = Frame::Roi(buffered.second, clip.left, clip.top, clip.width, clip.height);
      // A clip box wholly outside the frame leaves a null in its place, so frames and rects stay aligned.
      qvon_t* item = frame_to_qvon(crop);
      qvon_add_item_to_array(frames, item ? item : qvon_create_null());
      // Queue and buffer both run from oldest to newest, so comparing the front box is enough. A
      // frame without a box gets a -1 rectangle, keeping one rectangle per frame.
      if (!queue.empty() && static_cast<uint64_t>(static_cast<int64_t>(queue.front().frame)) == buffered.first) {
        const Entry& e = queue.front();
        qvon_add_item_to_array(rects, area_item(trunc_to_int(double(e.left) - clip.left),
                                                trunc_to_int(double(e.top) - clip.top), e.width, e.height));
        queue.pop_front();
      } else {
        qvon_add_item_to_array(rects, area_item(-1, -1, -1, -1));
      }
    }
    qvon_t* item = qvon_create_object();
    qvon_add_item_to_object(item, "id", qvon_create_int(track.first));
    qvon_add_item_to_object(item, "frames", frames);
    qvon_add_item_to_object(item, "rects", rects);
    qvon_add_item_to_array(request.c_qvon(), item);
    // Added in step with the request item, so answer i belongs to result i.
    result->push_back(r);
  }
  if (qvon_array_size(request.c_qvon()) == 0) return 0;
  Annotator& annotator = annotator_;
  const Qvon::Value response = annotator.Process(request);
  // From here on, a failure returns with the unscored records still in result, so callers must go
  // by the status.
  DEVOD_CHECK_STATUS(annotator.GetLastError());
  const qvon_item_ref out = response.Ref();
  DEVOD_CHECK(out.IsValid(), kDevodInvalid);
  DEVOD_CHECK(out.IsArray(), kDevodInvalid);
  DEVOD_CHECK(out.Size() == static_cast<int>(result->size()), kDevodInvalid);
  uint32_t i = 0;
  // The score is the second entry of scores, or 0 when it is absent.
  for (const qvon_item_ref& answer : out) (*result)[i++].score = qvon_get_float_or(answer["scores"][1], 0.0f);
  return 0;
}

int Action::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_counter_ = 0;
  // Boxes and frames are cleared together, because pop requires a stored frame for each queued
  // box.
  tracks_.clear();
  pts_buffer_.clear();
  return 0;
}

DEVOD_REGISTER_MODULE("action", create_action)

}  // namespace Diviz
}  // namespace Quorvex
