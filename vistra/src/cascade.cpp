// The cascade: detection without tracking through the pipeline's detect_track module, filtered with fixed,
// permissive limits.
#include <stdlib.h>

#include <new>

#include "config.h"
#include "image_internal.h"
#include "labels.h"
#include "result_filter.h"
#include "sdk_init.h"

// Detects targets in single images and returns those that pass a fixed filter. Creation builds a
// detect_track text from the configured detectors and opens the pipeline. Detection converts the
// image to grey unless its format is taken directly, filters the pipeline's list, and copies what
// is left into a heap array.
struct vistra_cascade {
  devod_handle_t pipeline = nullptr;
};

using namespace vistra;

namespace {

const FilterBlock kCascadeFilter = {10000, 20, 10000, 20, 10000, 10000, 0, 0, 0, 0};
// Formats detected without conversion; others are turned into a grey copy.
const int32_t kDetectedAsIs[] = {VISTRA_PIXEL_GREY, VISTRA_PIXEL_NV12, VISTRA_PIXEL_NV21};

}  // namespace

extern "C" {

int32_t vistra_cascade_create(const char* config, vistra_cascade_t** cascade) {
  if (!config || !cascade) return -1;
  if (sdk_init() != 0) return -13;
  *cascade = nullptr;
  // "param" belongs to the tracker: the list parser skips it and nothing here applies it.
  ListMap lists;
  if (parse_config_lists(config, &lists) != 0) return -1;
  char* text = nullptr;
  // The two -1 values stand for period and drop length, which are written only if the
  // configuration has a "pelmora" model.
  if (build_tracker_config(lists, -1, -1, &text) != 0) return -1;
  vistra_cascade_t* made = new (std::nothrow) vistra_cascade_t();
  const char* modules[] = {"detect_track"};
  // Resetting to null lets the test below catch both failures, and `text` is freed before it on
  // either path.
  if (made && devod_handle_create(text, 1, modules, &made->pipeline) != 0) made->pipeline = nullptr;
  free(text);
  if (!made || !made->pipeline) {
    delete made;
    return -4;
  }
  *cascade = made;
  return 0;
}

int32_t vistra_cascade_destroy(vistra_cascade_t* cascade) {
  if (!cascade) return -2;
  // The struct has no destructor, so the pipeline must be released before the delete.
  devod_handle_release(cascade->pipeline);
  delete cascade;
  return 0;
}

int32_t vistra_cascade_detect(vistra_cascade_t* cascade, const vistra_image_t* image, vistra_target_t** targets,
                              int32_t* target_count) {
  if (!cascade) return -2;
  if (image_check(image) != 0 || !targets || !target_count) return -1;
  if (image->pixel_type == VISTRA_PIXEL_GREY16) return -6;
  const bool converted = !image_type_in(image, kDetectedAsIs, 3);
  vistra_image_t* grey = const_cast<vistra_image_t*>(image);
  if (converted) {
    grey = image_converted_copy(image, VISTRA_PIXEL_GREY);
    if (!grey) return -4;
  }
  quorvex_frame_t* frame = image_to_frame(grey);
  if (!frame) {
    image_release_if(converted, grey);
    return -4;
  }
  devod_detect_result_list_t* result = nullptr;
  int rc = devod_tracker_detect(cascade->pipeline, frame, 0, &result);
  vistra_target_t* out = nullptr;
  std::vector<Quorvex::Diviz::detect_result_t> kept;
  if (rc == 0) {
    // Size and format come from `grey`, the image actually detected in.
    kept = filter_results(result->data, result->count, grey->width, grey->height, grey->pixel_type, kCascadeFilter);
    // Nothing kept is still success: the caller gets null targets and a count of 0.
    if (!kept.empty()) {
      out = static_cast<vistra_target_t*>(calloc(kept.size(), sizeof(vistra_target_t)));
      if (!out) rc = -4;
    }
    for (size_t i = 0; out && i < kept.size(); ++i) out[i] = target_of(kept[i]);
  }
  // Safe only after the loop above has copied the targets out.
  devod_release_detect_result_list(result);
  image_frame_free(frame);
  image_release_if(converted, grey);
  if (rc != 0) return rc;
  *targets = out;
  *target_count = int32_t(kept.size());
  return 0;
}

}  // extern "C"
