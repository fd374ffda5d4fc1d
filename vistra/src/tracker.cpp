// The tracker: the pipeline's detect_track module behind the facade's image preparation, result filter and
// record conversion.
#include <stdlib.h>

#include <new>

#include "config.h"
#include "image_internal.h"
#include "labels.h"
#include "result_filter.h"
#include "sdk_init.h"

// Two pipelines built from one config text: track follows targets across frames and matcher serves
// vistra_tracker_assoc. The filter is this tracker's own copy, changed by the setters and read at
// each track call.
struct vistra_tracker {
  devod_handle_t track = nullptr;
  devod_handle_t matcher = nullptr;
  vistra::FilterBlock filter{};
};

using namespace vistra;

namespace {

// Pixel types handed to the pipeline unconverted; the others that are accepted are turned into
// grey first.
const int32_t kTrackedAsIs[] = {VISTRA_PIXEL_GREY, VISTRA_PIXEL_NV12, VISTRA_PIXEL_NV21};

// The hot-region crop when the region is usable on this image, else null.
vistra_image_t* hot_region_crop(const vistra_image_t* image, const FilterBlock& f) {
  const int32_t l = f.hot_left, t = f.hot_top, r = f.hot_right, b = f.hot_bottom;
  if (l < 0 || t < 0 || l >= image->width || t >= image->height || r < l || b < t) return nullptr;
  // A region as large as the image needs no crop, for example 0, 0, 640, 480 on a 640 by 480
  // image.
  if (r - l == image->width && b - t == image->height) return nullptr;
  vistra_image_t* crop = nullptr;
  // A failure here or in the crop also gives null, which the caller takes as no region: the whole
  // image is tracked and no offset is added.
  if (vistra_image_allocate(r - l, b - t, r - l, image->pixel_type, &crop) != 0) return nullptr;
  vistra_rect_t rect{l, t, r, b};
  if (vistra_image_crop(image, &rect, crop) != 0) {
    vistra_image_release(crop);
    return nullptr;
  }
  return crop;
}

}  // namespace

extern "C" {

// Parses the config, takes the defaults, builds the pipeline text and creates both pipelines from
// it. The tracker is handed out only when both exist; otherwise whichever was made is released.
int32_t vistra_tracker_create(const char* config, vistra_tracker_t** tracker) {
  if (!config || !tracker) return -1;
  if (sdk_init() != 0) return -13;
  ListMap lists;
  if (parse_config_lists(config, &lists) != 0) return -1;
  if (apply_tracker_param(config) != 0) return -1;
  const TrackerDefaults defaults = tracker_defaults();
  char* text = nullptr;
  if (build_tracker_config(lists, defaults.track_period, defaults.drop_len, &text) != 0) return -1;
  vistra_tracker_t* made = new (std::nothrow) vistra_tracker_t();
  if (!made) {
    free(text);
    *tracker = nullptr;
    return -4;
  }
  // Copied by value, so later setter calls change this tracker and not the defaults.
  made->filter = defaults.filter;
  const char* track_module[] = {"detect_track"};
  const char* matcher_module[] = {"matcher"};
  if (devod_handle_create(text, 1, track_module, &made->track) != 0) made->track = nullptr;
  // Without a matcher model the pipeline's matcher pairs faces and bodies by their geometry.
  if (devod_handle_create(text, 1, matcher_module, &made->matcher) != 0) made->matcher = nullptr;
  // One text serves both pipelines, so it is freed only after the second create, and before the
  // failure check so that both outcomes free it.
  free(text);
  if (!made->track || !made->matcher) {
    if (made->track) devod_handle_release(made->track);
    if (made->matcher) devod_handle_release(made->matcher);
    delete made;
    *tracker = nullptr;
    return -4;
  }
  *tracker = made;
  return 0;
}

int32_t vistra_tracker_destroy(vistra_tracker_t* tracker) {
  if (!tracker) return -2;
  if (tracker->matcher) devod_handle_release(tracker->matcher);
  devod_handle_release(tracker->track);
  delete tracker;
  return 0;
}

int32_t vistra_tracker_reset(vistra_tracker_t* tracker) {
  if (!tracker) return -2;
  return devod_tracker_reset(tracker->track);
}

// The image is converted to grey if needed, cut to the hot region if one applies, tracked,
// filtered, and the boxes are moved back to whole-image coordinates. The four outputs are written
// only on success, and the caller frees both arrays with vistra_tracker_release_result.
int32_t vistra_tracker_track(vistra_tracker_t* tracker, const vistra_image_t* image, vistra_target_t** targets,
                             int32_t* target_count, vistra_track_end_t** ended, int32_t* ended_count) {
  if (!tracker) return -2;
  if (image_check(image) != 0 || !targets || !target_count || !ended || !ended_count) return -1;
  if (image->pixel_type == VISTRA_PIXEL_GREY16) return -6;
  // Remembered because grey is then a copy to release on every exit; otherwise it is the caller's
  // own image.
  const bool converted = !image_type_in(image, kTrackedAsIs, 3);
  const vistra_image_t* grey = image;
  if (converted) {
    grey = image_converted_copy(image, VISTRA_PIXEL_GREY);
    if (!grey) return -4;
  }
  // One copy serves the crop, the limits and the offset, so all three use the same values within a
  // call.
  const FilterBlock filter = tracker->filter;
  vistra_image_t* crop = hot_region_crop(grey, filter);
  const vistra_image_t* tracked = crop ? crop : grey;
  quorvex_frame_t* frame = image_to_frame(tracked);
  if (!frame) {
    vistra_image_release(crop);
    image_release_if(converted, const_cast<vistra_image_t*>(grey));
    return -4;
  }
  devod_track_result_list_t* result = nullptr;
  const int rc = devod_tracker_track(tracker->track, frame, &result);
  std::vector<Quorvex::Diviz::detect_result_t> kept;
  if (rc == 0 && result)
    kept = filter_results(result->detect_result.data, result->detect_result.count, tracked->width, tracked->height,
                          tracked->pixel_type, filter);
  // At least one element is requested because calloc may return null for zero, which would look
  // like running out of memory. An empty frame thus gives a non-null array and a count of 0.
  vistra_target_t* out = static_cast<vistra_target_t*>(calloc(kept.size() ? kept.size() : 1, sizeof(vistra_target_t)));
  vistra_track_end_t* out_ended = nullptr;
  // With no ended tracks, out_ended stays null and that is not a failure.
  const uint32_t ended_n = rc == 0 && result ? result->ended.count : 0;
  if (ended_n) out_ended = static_cast<vistra_track_end_t*>(calloc(ended_n, sizeof(vistra_track_end_t)));
  const bool failed = rc != 0 || !out || (ended_n && !out_ended);
  if (!failed) {
    // Kept boxes are relative to the crop, so its origin is added: left 10 in a region starting at
    // 100 is left 110 in the image.
    const int32_t dx = crop ? filter.hot_left : 0, dy = crop ? filter.hot_top : 0;
    for (size_t i = 0; i < kept.size(); ++i) out[i] = target_of(kept[i], dx, dy);
    for (uint32_t i = 0; i < ended_n; ++i)
      out_ended[i] = vistra_track_end_t{class_of_label(result->ended.data[i].label), int32_t(result->ended.data[i].id)};
  }
  // Released only after the ended records have been read from it. The frame then goes before the
  // images it was made from.
  if (result) devod_release_track_result_list(result);
  image_frame_free(frame);
  vistra_image_release(crop);
  image_release_if(converted, const_cast<vistra_image_t*>(grey));
  if (failed) {
    free(out);
    free(out_ended);
    // A failed pipeline step is reported, never passed off as an empty frame.
    return -4;
  }
  *targets = out;
  *target_count = int32_t(kept.size());
  *ended = out_ended;
  *ended_count = int32_t(ended_n);
  return 0;
}

// Both arrays come from calloc, so free is enough and the tracker is not needed. A null ended, as
// from a frame where no track ended, is fine.
int32_t vistra_tracker_release_result(void*, vistra_target_t* targets, vistra_track_end_t* ended) {
  free(targets);
  free(ended);
  return 0;
}

// Uses the matcher pipeline on the caller's targets and the whole image, with no grey conversion,
// hot region or filter. Null targets are refused even when count is 0.
int32_t vistra_tracker_assoc(vistra_tracker_t* tracker, const vistra_image_t* image, const vistra_target_t* targets,
                             int32_t count, int32_t** pairs, int32_t* pair_count) {
  if (!tracker) return -2;
  if (image_check(image) != 0 || !targets || !pairs || !pair_count || count < 0) return -1;
  devod_detect_result_list_t* list = targets_to_list(targets, count);
  quorvex_frame_t* frame = image_to_frame(image);
  devod_matcher_result_list_t* result = nullptr;
  // A frame that could not be made becomes -4 here, so the shared failure path below still frees
  // the list.
  const int rc = frame ? devod_matcher_process(tracker->matcher, frame, list, &result) : -4;
  int32_t* out = nullptr;
  // A failed pipeline step is reported, never passed off as no pairs.
  const bool failed = rc != 0 || !pairs_of(*result, kLabelBody, &out);
  const int32_t n = failed ? 0 : int32_t(result->count);
  devod_release_matcher_result_list(result);
  image_frame_free(frame);
  delete list;
  if (failed) return -4;
  *pairs = out;
  *pair_count = n;
  return 0;
}

int32_t vistra_tracker_release_assoc_result(void* array) {
  free(array);
  return 0;
}
// Aliases are the same function under other names, so any change to
// vistra_tracker_release_assoc_result changes these too. The target must be defined in this same
// source file.
int32_t vistra_cascade_release_result(void* array) __attribute__((alias("vistra_tracker_release_assoc_result")));
int32_t vistra_temperature_release_result(void* array) __attribute__((alias("vistra_tracker_release_assoc_result")));

// Each setter stores the value as given, and it takes effect at the next track call, which copies
// the filter. Size limits are inclusive, and a maximum count of 0 drops every target of that kind.
#define VISTRA_SETTER(name, field)                           \
  int32_t name(vistra_tracker_t* tracker, int32_t value) {   \
    if (!tracker) return -2;                                 \
    tracker->filter.field = value;                           \
    return 0;                                                \
  }
VISTRA_SETTER(vistra_set_max_face_num, max_face_num)
VISTRA_SETTER(vistra_set_max_face_size, max_face_size)
VISTRA_SETTER(vistra_set_min_face_size, min_face_size)
VISTRA_SETTER(vistra_set_max_body_num, max_body_num)
VISTRA_SETTER(vistra_set_max_body_size, max_body_size)
VISTRA_SETTER(vistra_set_min_body_size, min_body_size)
#undef VISTRA_SETTER

int32_t vistra_set_hot_region(vistra_tracker_t* tracker, vistra_rect_t* region) {
  if (!tracker || !region) return -1;
  // The difference is taken in 64 bits so that it cannot overflow. Sides of at least 2 survive the
  // rounding below: 3 to 5 becomes 2 to 4, still 2 wide.
  if (region->left < 0 || region->top < 0 || int64_t(region->right) - region->left <= 1 ||
      int64_t(region->bottom) - region->top <= 1)
    return -1;
  // Rounded in the caller's own rectangle, which then shows the region in force: 11, 21, 111, 121
  // becomes 10, 20, 110, 120.
  region->left &= ~1;
  region->top &= ~1;
  region->right &= ~1;
  region->bottom &= ~1;
  // No image is known yet, so hot_region_crop checks the region against each image as it is
  // tracked.
  tracker->filter.hot_left = region->left;
  tracker->filter.hot_top = region->top;
  tracker->filter.hot_right = region->right;
  tracker->filter.hot_bottom = region->bottom;
  return 0;
}

// Reports -1000 and changes nothing: the period and drop length go into the pipeline text when the
// tracker is created.
int32_t vistra_set_track_period(vistra_tracker_t*, int32_t) { return -1000; }
int32_t vistra_set_drop_len(vistra_tracker_t* tracker, int32_t value) __attribute__((alias("vistra_set_track_period")));

}  // extern "C"
