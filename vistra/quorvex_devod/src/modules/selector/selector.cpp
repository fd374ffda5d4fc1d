/*
 * Collects the best-scoring records of each track in a bounded min-heap and gives them out on
 * request. push scores a target by its overall quality and builds crops just for records that get
 * in. pop moves the lists out of the store under the lock and copies them to the caller after
 * releasing it, so a pushing thread does not wait for the copying.
 */
#include "modules/selector/selector.h"

#include <algorithm>

#include "utils/devod_log.h"
#include "utils/utils.h"

namespace Quorvex {
namespace Diviz {

ModuleBase* create_selector() { return new Selector(); }

namespace {

// The heap keeps the lowest score on top.
bool higher_score(const selector_result_t& a, const selector_result_t& b) { return a.score > b.score; }

}  // namespace

int Selector::init(const qvon_item_ref& config) {
  const qvon_item_ref s = config["modules"]["selector"];
  settings_.capacity = qvon_get_int_or(s["capacity"], 1);
  settings_.expand_ratio = qvon_get_float_or(s["expand_ratio"], 1.0f);
  // The limit is read as a float and truncated, so 500.9 in the configuration means 500.
  settings_.max_size = static_cast<int32_t>(qvon_get_float_or(s["max_size"], 500.0f));
  settings_.crop_image = qvon_get_bool_or(s["crop_image"], false);
  settings_.keep_full_image = qvon_get_bool_or(s["keep_full_image"], false);
  return 0;
}

int Selector::push(const Frame& frame1, const Frame& frame2, const DB::vector<detect_result_t>& targets,
                   const DB::vector<face_quality_t>& qualities) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Frame& input_image1 = frame1;
  DEVOD_CHECK(input_image1.IsValid(), -1);
  const size_t capacity = static_cast<size_t>(std::max(1, settings_.capacity));
  // Stops at the shorter of the two lists, so a target without a quality is ignored.
  for (uint32_t i = 0; i < targets.size() && i < qualities.size(); ++i) {
    const detect_result_t& target = targets[i];
    const face_quality_t& quality = qualities[i];
    std::vector<selector_result_t>& list = store_[static_cast<int32_t>(target.id)];
    // The front is the worst record held. With capacity 2 and scores 0.5 and 0.8, a 0.6 gets in
    // and pushes out the 0.5, while another 0.5 is refused before any crop is made.
    if (list.size() >= capacity && !(quality.quality > list.front().score)) continue;
    selector_result_t record;
    record.target = target;
    record.quality = quality;
    record.score = quality.quality;
    if (settings_.crop_image) {
      selector_crop_t crop = selector_crop(settings_, frame1, frame2, target.left, target.top, target.width, target.height);
      move_points_into_crop(crop, &record.quality.align.points);
      record.crop1 = std::move(crop.image1);
      record.crop2 = std::move(crop.image2);
    }
    if (settings_.keep_full_image) record.image = frame1;
    list.push_back(std::move(record));
    std::push_heap(list.begin(), list.end(), higher_score);
    if (list.size() > capacity) {
      std::pop_heap(list.begin(), list.end(), higher_score);
      list.pop_back();
    }
  }
  return 0;
}

int Selector::pop(const int32_t& track_id, DB::vector<selector_result_t>* result) {
  DEVOD_CHECK(result, -1);
  std::vector<std::vector<selector_result_t>> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // -1 is reserved for "every track", so a track stored under that id cannot be popped alone.
    if (track_id == -1) {
      for (auto& entry : store_) taken.push_back(std::move(entry.second));
      store_.clear();
    } else {
      auto found = store_.find(track_id);
      if (found != store_.end()) {
        taken.push_back(std::move(found->second));
        store_.erase(found);
      }
    }
  }
  result->clear();
  // Records come out in heap order, not sorted: the first of each track is its lowest score, and
  // tracks follow the map's unspecified order.
  for (const auto& list : taken)
    for (const selector_result_t& record : list) result->push_back(record);
  return 0;
}

DEVOD_REGISTER_MODULE("selector", create_selector)

}  // namespace Diviz
}  // namespace Quorvex
