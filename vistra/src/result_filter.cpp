/*
 * Reduces raw detections to those worth reporting, in one pass where each target is clipped,
 * evened and then measured against the limits of its label.
 */
#include "result_filter.h"

#include <algorithm>

#include "image_internal.h"
#include "labels.h"

namespace vistra {

std::vector<Quorvex::Diviz::detect_result_t> filter_results(const Quorvex::Diviz::detect_result_t* targets,
                                                            uint32_t count, int32_t W, int32_t H,
                                                            int32_t pixel_type, const FilterBlock& f) {
  std::vector<Quorvex::Diviz::detect_result_t> kept;
  int32_t faces = 0, bodies = 0;
  // Null targets give an empty result whatever the count.
  for (uint32_t i = 0; targets && i < count; ++i) {
    Quorvex::Diviz::detect_result_t t = targets[i];
    // Summed in 64 bits so that a large left plus width cannot wrap.
    const int64_t right = int64_t(t.left) + t.width, bottom = int64_t(t.top) + t.height;
    if (right < 0 || t.left > W || bottom < 0 || t.top > H || t.width < 0 || t.height < 0) continue;
    // Clip to the frame: the box is cut, never moved.
    const int64_t l = std::max<int64_t>(t.left, 0), tp = std::max<int64_t>(t.top, 0);
    const int64_t r = std::min<int64_t>(right, W), b = std::min<int64_t>(bottom, H);
    // Drops boxes that merely touch an edge, such as right == 0, which pass the test above.
    if (r - l < 1 || b - tp < 1) continue;
    t.left = int32_t(l);
    t.top = int32_t(tp);
    t.width = int32_t(r - l);
    t.height = int32_t(b - tp);
    // A width of 101 becomes 100; left and top are not rounded.
    if (is_yuv(pixel_type)) {
      t.width &= ~1;
      t.height &= ~1;
    }
    if (t.label == kLabelFace) {
      // Limits are inclusive and apply to the clipped size. Rejected boxes do not use up the
      // count, so the earliest fitting ones win.
      if (t.width < f.min_face_size || t.width > f.max_face_size || t.height < f.min_face_size ||
          t.height > f.max_face_size || faces >= f.max_face_num)
        continue;
      ++faces;
    } else if (t.label == kLabelBody) {
      if (t.width < f.min_body_size || t.width > f.max_body_size || t.height < f.min_body_size ||
          t.height > f.max_body_size || bodies >= f.max_body_num)
        continue;
      ++bodies;
    }
    // Other labels arrive here without size or count limits.
    kept.push_back(t);
  }
  return kept;
}

}  // namespace vistra
