/*
 * Produces the tracked targets of each frame. run_schedule fills the list from the detector or
 * from the single-object trackers, track groups it by label and steps one MotTracker per label,
 * and the matched detections come back as records with track ids. The optional checker may then
 * have face ids renewed. The countdown and the trackers carry state between calls, so init must
 * come first and the frames must be passed in order.
 */
#include "modules/detect_track/detect_track.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/detect_track/sot_tracker/pelmora.h"
#include "modules/detect_track/sot_tracker/zundar.h"
#include "utils/devod_log.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

namespace {

// Truncation toward zero, saturated to the int32 range (boxes near the range's ends round outward in float).
int32_t to_int32(float v) {
  // Both tests are negated so that NaN is caught too; it ends up as INT32_MIN. Converting an
  // out-of-range float to an integer is undefined, hence the limits before the cast. The upper
  // bound is 2^31 because float cannot represent INT32_MAX.
  if (!(v > -2147483648.0f)) return INT32_MIN;
  if (!(v < 2147483648.0f)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The halves are integer divisions: left 10 with width 4 or 5 gives centre 12. The sums are taken
// in 64 bits so that a box near the int32 limit does not overflow.
MotDetection centre_form(const detect_result_t& r) {
  return {static_cast<float>(int64_t{r.left} + r.width / 2), static_cast<float>(int64_t{r.top} + r.height / 2),
          static_cast<float>(r.width), static_cast<float>(r.height), r.confidence};
}

}  // namespace

ModuleBase* create_detect_track() { return new DetectTrack(); }

int DetectTrack::init(const qvon_item_ref& doc) {
  int status = detector_.init(doc);
  if (status != 0) {
    DEVOD_LOG_FAILED("detector.init(doc)", status);
    return status;
  }
  const qvon_item_ref section = doc["modules"]["detect_track"];
  const int32_t period = qvon_get_int_or(section["sot_tracker"]["period"], 1);
  DEVOD_CHECK(period >= 1, kDevodInvalid);
  // A countdown equal to the period marks a detection frame, so the first frame after init is one.
  period_ = countdown_ = period;
  if (period_ != 1) {
    status = init_sot_trackers(doc, section["sot_tracker"]["depatch"]);
    if (status != 0) return status;
  }
  const int32_t drop_len = qvon_get_int_or(section["mot_tracker"]["drop_len"], 25);
  // track casts this value to uint32_t, where a negative length would turn into a huge one.
  DEVOD_CHECK(drop_len >= 0, kDevodInvalid);
  const double conf_decay = qvon_get_double_or(section["mot_tracker"]["conf_decay"], 0.85);
  // Written as two positive comparisons, the check also rejects NaN.
  DEVOD_CHECK(conf_decay >= 0.0 && conf_decay <= 1.0, kDevodInvalid);
  drop_len_ = drop_len;
  conf_decay_ = static_cast<float>(conf_decay);
  // The pointer doubles as the switch for the face check: while it is null, track skips that
  // stage.
  if (section["verify_checker"].IsValid()) {
    verify_checker_ = std::make_shared<Checker>();
    status = verify_checker_->init(doc);
    if (status != 0) {
      DEVOD_LOG_FAILED("verify_checker->init(doc)", status);
      return status;
    }
  }
  return 0;
}

int DetectTrack::init_sot_trackers(const qvon_item_ref& doc, const qvon_item_ref& depatch) {
  for (const qvon_item_ref& iter : depatch) {
    const std::string module_name = iter["module"].StringValue();
    const qvon_item_ref entry = qvon_member_ref(doc["models"], module_name);
    // Several entries may name the same module. The tracker is created for the first of them, and
    // init below then runs once per entry, each time with that entry's "quorvex_id".
    if (!sot_trackers_.count(module_name)) {
      const qvon_item_ref plugin = entry["plugin"];
      DEVOD_CHECK(plugin.IsValid(), kDevodInvalid);
      const std::string kind = plugin.StringValue();
      if (kind == "zundar") {
        sot_trackers_[module_name] = std::make_shared<ZundarTracker>();
      } else if (kind == "pelmora") {
        sot_trackers_[module_name] = std::make_shared<PelmoraTracker>();
      } else {
        DEVOD_LOG(QUORVEX_LOG_ERROR, "Unknown sot tracker '%s'\n", kind.c_str());
        return kDevodInvalid;
      }
    }
    const int status = sot_trackers_.at(module_name)->init(entry, qvon_get_int_or(iter["quorvex_id"], 0));
    if (status != 0) {
      DEVOD_LOG_FAILED(
          "sot_trackers.at(module_name) ->init(doc[\"models\"][module_name], iter[\"quorvex_id\"].IntValue())",
          status);
      return status;
    }
  }
  return 0;
}

int DetectTrack::detect(const Frame& img, int32_t mode, DB::vector<detect_result_t>* targets) {
  DEVOD_CHECK(img.IsValid(), -1);
  DEVOD_CHECK(targets, -1);
  return detector_.detect(img, mode, targets);
}

// The targets of this frame: the detector's on a detection frame, the single-object trackers' between.
int DetectTrack::run_schedule(const Frame& img, track_result_list_t* targets) {
  // With period 1 each frame is a detection frame and no single-object tracker was set up, so the
  // raw response is not needed.
  if (period_ == 1) {
    const int status = detect(img, DETECT_MODE_ALL, &targets->detect_result);
    if (status != 0) DEVOD_LOG_FAILED("detect(img, DETECT_MODE_ALL, &targets->detect_result)", status);
    return status;
  }
  // Period 3 runs the countdown 3, 2, 1: one detection frame, two predicted ones, then back to 3.
  // An error returns before the decrement, so the next call repeats the same kind of frame.
  if (countdown_ == period_) {
    Qvon::Value qv_result;
    const int status = detector_.detect(img, DETECT_MODE_ALL, &targets->detect_result, &qv_result);
    if (status != 0) {
      DEVOD_LOG_FAILED("detector.detect(img, DETECT_MODE_ALL, &targets->detect_result, &qv_result)", status);
      return status;
    }
    for (auto& iter : sot_trackers_) iter.second->update(qv_result.Ref());
    // With nothing found there is nothing to follow; setting 1 lets the decrement below wrap at
    // once, which makes the next frame a detection frame again.
    if (targets->detect_result.count == 0) countdown_ = 1;
  } else {
    for (auto& iter : sot_trackers_) {
      // Each tracker receives the same list, which track cleared before calling run_schedule.
      const int status = iter.second->predict(img, &targets->detect_result);
      if (status != 0) {
        DEVOD_LOG_FAILED("iter.second->predict(img, &targets->detect_result)", status);
        return status;
      }
    }
  }
  if (--countdown_ == 0) countdown_ = period_;
  return 0;
}

int DetectTrack::track(const Frame& img, track_result_list_t* targets) {
  DEVOD_CHECK(img.IsValid(), -1);
  DEVOD_CHECK(targets, -1);
  targets->detect_result.clear();
  targets->ended.clear();
  const int status = run_schedule(img, targets);
  if (status != 0) return status;

  // The order inside a group matters: det_index from the MotTracker is a position in this vector,
  // not in the full target list.
  std::map<uint32_t, std::vector<MotDetection>> by_label;
  for (const detect_result_t& r : targets->detect_result) by_label[r.label].push_back(centre_form(r));
  // Each label gets its own MotTracker with its own id counter, so two labels can both hold id 0;
  // a track is identified by id and label together.
  for (const auto& group : by_label)
    if (!mot_trackers_.count(group.first))
      mot_trackers_[group.first] = std::make_shared<MotTracker>(static_cast<uint32_t>(drop_len_), 1u, conf_decay_);

  DB::vector<detect_result_t> output;
  output.reserve(std::max<uint32_t>(4, targets->detect_result.count));
  DB::vector<detect_result_t> faces;
  const std::vector<MotDetection> none;
  std::vector<MotOutput> matched;
  std::vector<uint32_t> ended;
  for (const auto& entry : mot_trackers_) {
    const uint32_t label = entry.first;
    auto group = by_label.find(label);
    // A tracker whose label is absent from this frame is still stepped, with an empty list,
    // because its tracks must lose score and eventually end.
    const std::vector<MotDetection>& detections = group == by_label.end() ? none : group->second;
    // step appends to this list without clearing it, so ids of the previous label would otherwise
    // be reported again under this one.
    ended.clear();
    entry.second->step(matched, detections, ended);
    for (const MotOutput& o : matched) {
      if (o.det_index < 0 || static_cast<size_t>(o.det_index) >= detections.size()) continue;
      const MotDetection& d = detections[static_cast<size_t>(o.det_index)];
      // The box is rebuilt from the detection, not from the filtered track. Centre 12 with width 4
      // gives left 10; with width 5 it gives 9.5, truncated to 9.
      const detect_result_t record{o.id, label, to_int32(d.cx - d.w * 0.5f), to_int32(d.cy - d.h * 0.5f),
                                   to_int32(d.w), to_int32(d.h), o.confidence};
      output.push_back(record);
      if (verify_checker_ && label == kLabelFace) faces.push_back(record);
    }
    for (const uint32_t id : ended) targets->ended.push_back({id, label});
  }

  // Uses find because operator[] would insert a null tracker, which the next step loop would
  // dereference.
  auto face_tracker = mot_trackers_.find(kLabelFace);
  if (verify_checker_ && face_tracker != mot_trackers_.end()) {
    std::vector<uint32_t> changed;
    verify_checker_->verify(img, faces, &changed);
    std::map<int32_t, int32_t> renewed;
    face_tracker->second->renew_ids(changed, renewed);
    // A renewed face is reported as the end of its old id, while the record in this frame's output
    // already carries the new one.
    for (const auto& pair : renewed) targets->ended.push_back({static_cast<uint32_t>(pair.first), kLabelFace});
    // One lookup per record, so that a new id can never be renamed again by a later pair.
    for (detect_result_t& r : output) {
      if (r.label != kLabelFace) continue;
      auto found = renewed.find(static_cast<int32_t>(r.id));
      if (found != renewed.end()) r.id = static_cast<uint32_t>(found->second);
    }
  }
  targets->detect_result = output;
  return 0;
}

// The trackers stay in the map and only their contents go, so ids start at 0 again for each label.
// Restoring the countdown lets the next frame start from fresh detections.
void DetectTrack::reset() {
  for (auto& entry : mot_trackers_) entry.second->reset();
  countdown_ = period_;
}

DEVOD_REGISTER_MODULE("detect_track", create_detect_track)

}  // namespace Diviz
}  // namespace Quorvex
