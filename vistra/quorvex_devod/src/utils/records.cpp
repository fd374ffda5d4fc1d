/*
 * Converts internal records into their C forms and later gives back the references those forms
 * own. An empty frame becomes a null pointer and the release side skips nulls, so the two sides
 * balance whichever images are present. The converters overwrite `out` without releasing what it
 * held, so a filled record must be released before it is reused.
 */
#include "records.h"

namespace Quorvex {
namespace Diviz {

namespace {
quorvex_frame_t* share(const Frame& frame) { return frame.IsValid() ? quorvex_frame_ref(frame.get()) : nullptr; }
void drop(quorvex_frame_t** frame) {
  if (*frame) quorvex_frame_free(frame);
}
}  // namespace

void to_c_record(const feature_result_t& in, devod_feature_result_t* out) {
  out->id = in.id;
  out->label = in.label;
  out->confidence = in.confidence;
  out->feature = in.feature.IsValid() ? quorvex_feature_ref(in.feature.get()) : nullptr;
}

void to_c_record(const action_result_t& in, devod_action_result_t* out) {
  out->id = in.id;
  out->score = in.score;
  out->area = in.area;
  out->frames.clear();
  // Reserved before a frame is shared, so push_back need not allocate and throw while a new
  // reference is still in no list.
  out->frames.reserve(in.frames.count);
  for (const action_frame_t& f : in.frames) out->frames.push_back(devod_action_frame_t{share(f.frame), f.area});
}

void to_c_record(const selector_result_t& in, devod_selector_result_t* out) {
  out->target = in.target;
  out->quality = in.quality;
  out->crop1 = share(in.crop1);
  out->crop2 = share(in.crop2);
  out->image = share(in.image);
  out->score = in.score;
}

void release_c_record(devod_feature_result_t* record) {
  if (record->feature) quorvex_feature_free(&record->feature);
}

void release_c_record(devod_action_result_t* record) {
  for (devod_action_frame_t& f : record->frames) drop(&f.frame);
  // With the list emptied, a second release finds nothing to drop.
  record->frames.clear();
}

void release_c_record(devod_selector_result_t* record) {
  drop(&record->crop1);
  drop(&record->crop2);
  drop(&record->image);
}

}  // namespace Diviz
}  // namespace Quorvex
