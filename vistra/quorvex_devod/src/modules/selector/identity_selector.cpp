/*
 * Keeps, for each track, a small heap of the best faces seen so far, as shared copies. push
 * filters by face state and recognition mode, compares with the worst face held, then attaches
 * crops and full frames before the copy enters the heap. pop_all hands over the whole store, and
 * both run under the mutex inherited from Selector.
 */
#include "modules/selector/identity_selector.h"

#include <algorithm>

namespace Quorvex {
namespace Diviz {

ModuleBase* create_identity_selector() { return new IdentitySelector(); }

namespace {

// The heap keeps the lowest overall quality on top.
bool higher_quality(const std::shared_ptr<face_target>& a, const std::shared_ptr<face_target>& b) {
  return a->quality.quality > b->quality.quality;
}

// `frames` holds exactly n entries: what it held first, then empty frames.
void keep_count(DB::vector<Frame>* frames, uint32_t n) {
  while (frames->size() < n) frames->push_back(Frame());
  frames->count = n;
}

}  // namespace

int IdentitySelector::push(const Frame& frame, const Frame& frame_liveness, face_target_list& faces,
                           const identity_status_map& status_map) {
  std::lock_guard<std::mutex> lock(mutex_);
  // With at least one place per track, front() below is never called on an empty list, and a new
  // track's first face is kept whatever its quality.
  const size_t capacity = static_cast<size_t>(std::max(1, settings_.capacity));
  for (face_target& face : faces) {
    if (face.filter_state != kFilterValid) continue;
    const auto found = status_map.find(face.track_id);
    const int32_t mode = found == status_map.end() ? kRecognizeModeDefault : found->second;
    if (mode == 0) continue;
    shared_face_list& list = faces_[face.track_id];
    // The negated test refuses equal quality too, and a NaN quality once the list is full.
    if (list.size() >= capacity && !(face.quality.quality > list.front()->quality.quality)) {
      face.filter_state = kFilterSelector;
      continue;
    }
    auto kept = std::make_shared<face_target>(face);
    const bool live = (mode & KMODE_RECOGNIZE_LIVENESS) && frame_liveness.IsValid();
    const uint32_t n = live ? 2 : 1;
    if (settings_.crop_image) {
      selector_crop_t crop = selector_crop(settings_, frame, live ? frame_liveness : Frame(), face.rect[0], face.rect[1],
                                           face.rect[2], face.rect[3]);
      move_points_into_crop(crop, &kept->quality.align.points);
      kept->images.clear();
      kept->images.push_back(crop.image1);
      if (live) kept->images.push_back(crop.image2);
    }
    // Without cropping, the copy still carries the images of the incoming face; this cuts or pads
    // them so that the count tells whether a liveness image belongs to the record.
    keep_count(&kept->images, n);
    if (settings_.keep_full_image) {
      kept->full_images.clear();
      kept->full_images.push_back(frame);
      if (live) kept->full_images.push_back(frame_liveness);
    }
    list.push_back(std::move(kept));
    std::push_heap(list.begin(), list.end(), higher_quality);
    if (list.size() > capacity) {
      // pop_heap moves the lowest quality to the back, where pop_back can drop it.
      std::pop_heap(list.begin(), list.end(), higher_quality);
      list.pop_back();
    }
  }
  return 0;
}

void IdentitySelector::pop_all(selected_face_map* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  *out = std::move(faces_);
  // A moved-from map is in an unspecified state, so it is cleared explicitly before the next push.
  faces_.clear();
}

DEVOD_REGISTER_MODULE("identity_selector", create_identity_selector)

}  // namespace Diviz
}  // namespace Quorvex
