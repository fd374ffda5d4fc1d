/*
 * Marks face records that fall outside configured bounds, then optionally reduces the remaining
 * valid ones to a single face. init fills the bound map and the mode mask together, set_valid
 * narrows the caller's mask to configured modes before test looks up any bound, and
 * set_valid_by_strategy works on whatever is still valid. Results travel in each face's
 * filter_state and in the caller's valid_count, which is adjusted and not recounted, so it must
 * match the list on entry.
 */
#include "pipelines/identity/identity_filter.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>

#include "utils/devod_log.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

namespace {

// lowest() is the most negative float; min() would be the smallest positive normal one and would
// reject zero and negative angles. Both defaults are finite, so an infinite measurement still
// fails a side left open.
constexpr float kLowest = std::numeric_limits<float>::lowest();
constexpr float kHighest = std::numeric_limits<float>::max();

// Written so that NaN (which compares false both ways) fails as well.
bool within(float value, const Filter::Bound& b) { return b.min <= value && value <= b.max; }

}  // namespace

int Filter::init(const qvon_item_ref& config) {
  const qvon_item_ref filters = config["modules"]["face_filters"];
  DEVOD_CHECK(filters.Size(), kDevodInvalid);
  const std::unordered_map<std::string, uint32_t> modes = {
      {"face_size", KMODE_FILTER_SIZE}, {"detect_confidence", KMODE_FILTER_DETECT},
      {"align_confidence", KMODE_FILTER_ALIGN}, {"quality", KMODE_FILTER_QUALITY}, {"blur", KMODE_FILTER_BLUR},
      {"yaw", KMODE_FILTER_YAW}, {"pitch", KMODE_FILTER_PITCH}, {"roll", KMODE_FILTER_ROLL}};
  for (const qvon_item_ref& member : filters) {
    const std::string key = member.KeyString();
    if (key == "type") {
      const std::string type = member.StringValue();
      if (type == "center")
        strategy_ = kCenter;
      else if (type == "largest")
        strategy_ = kLargest;
      continue;
    }
    auto mode = modes.find(key);
    if (mode == modes.end()) continue;  // the schema refuses other keys before init runs
    // Each bit set in enabled_ must have an entry in filters_, because test reads the bounds with
    // at(), which throws on a missing key.
    Bound& b = filters_.emplace(mode->second, Bound{kLowest, kHighest}).first->second;
    b.min = qvon_get_float_or(member["min"], kLowest);
    b.max = qvon_get_float_or(member["max"], kHighest);
    enabled_ |= mode->second;
  }
  return 0;
}

int Filter::set_bound(uint32_t mode, float min, float max) {
  auto it = filters_.find(mode);
  if (it == filters_.end()) {
    DEVOD_LOG_FAILED("filters_.count(mode)", kDevodInvalid);
    return kDevodInvalid;
  }
  it->second = Bound{min, max};
  return 0;
}

uint32_t Filter::test(const face_target& face, uint32_t modes) const {
  struct Step {
    uint32_t mode;
    float value;
    uint32_t state;
  };
  const face_quality_t& q = face.quality;
  // The order decides which state is reported when several tests fail: a face with both a low
  // quality and a bad yaw gets kFilterQuality. The three angles share kFilterPose.
  const Step steps[] = {{KMODE_FILTER_QUALITY, q.quality, kFilterQuality},
                        {KMODE_FILTER_DETECT, q.confidence, kFilterDetectConfidence},
                        {KMODE_FILTER_ALIGN, q.align.score, kFilterAlign},
                        {KMODE_FILTER_BLUR, q.blur, kFilterBlur},
                        {KMODE_FILTER_YAW, q.yaw, kFilterPose},
                        {KMODE_FILTER_PITCH, q.pitch, kFilterPose},
                        {KMODE_FILTER_ROLL, q.roll, kFilterPose}};
  for (const Step& s : steps)
    if ((modes & s.mode) && !within(s.value, filters_.at(s.mode))) return s.state;
  if (modes & KMODE_FILTER_SIZE) {
    const Bound& b = filters_.at(KMODE_FILTER_SIZE);
    const float shorter = static_cast<float>(std::min(face.rect[2], face.rect[3]));
    const float longer = static_cast<float>(std::max(face.rect[2], face.rect[3]));
    // Unlike within, size bounds are exclusive, and both sides count. With min 40 and max 400, a
    // 40x60 face fails, 41x399 passes and 41x400 fails.
    if (!(shorter > b.min) || !(longer < b.max)) return kFilterFaceSize;
  }
  return kFilterValid;
}

int Filter::set_valid(uint32_t mask, face_target_list& targets, int& valid_count) const {
  const uint32_t modes = mask & enabled_;
  for (face_target& face : targets) {
    if (face.filter_state != kFilterValid) continue;
    face.filter_state = test(face, modes);
    if (face.filter_state != kFilterValid) --valid_count;
  }
  return 0;
}

int Filter::set_valid_by_strategy(const quorvex_frame_t& frame, face_target_list& targets, int& valid_count) const {
  if (strategy_ == kNone) return 0;
  float best_score = kLowest;
  face_target* best = nullptr;
  for (face_target& face : targets) {
    if (face.filter_state != kFilterValid) continue;
    float score;
    if (strategy_ == kLargest) {
      score = static_cast<float>(face.rect[2]) * static_cast<float>(face.rect[3]);
    } else {
      // dx and dy are twice the offset between the face centre and the frame centre, which avoids
      // halving and leaves the ranking unchanged. In a 1920x1080 frame, a 100x80 face at (900,
      // 500) gives dx = 1800 + 100 - 1920 = -20, dy = 0 and score -400. The negation makes the
      // nearest face score highest.
      const float dx = 2.0f * face.rect[0] + face.rect[2] - static_cast<float>(frame.width);
      const float dy = 2.0f * face.rect[1] + face.rect[3] - static_cast<float>(frame.height);
      score = -(dx * dx + dy * dy);
    }
    if (score > best_score) {
      best_score = score;
      best = &face;
    }
    // Each candidate is rejected as it is visited and the winner is restored after the loop, so
    // three valid faces take valid_count from 3 to 0 and then to 1.
    face.filter_state = kFilterStrategy;
    --valid_count;
  }
  if (best) {
    best->filter_state = kFilterValid;
    ++valid_count;
  }
  return 0;
}

ModuleBase* create_face_filters() { return new (std::nothrow) Filter(); }

DEVOD_REGISTER_MODULE("face_filters", create_face_filters)

}  // namespace Diviz
}  // namespace Quorvex
