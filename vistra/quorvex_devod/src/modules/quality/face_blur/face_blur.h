// The model-free blur task: the contrast of the Laplacian over six facial patches around the aligner's key
// points, mapped through a logistic curve to a sharpness score in (0, 1).
#ifndef DEVOD_QUALITY_FACE_BLUR_H
#define DEVOD_QUALITY_FACE_BLUR_H

#include <stdint.h>

#include "quorvex_handles.hpp"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

struct laplacian_image_t {
  int32_t width;
  int32_t height;
  int32_t step;  // bytes per row
  uint8_t* data;
};

// Laplacian of one byte image into another of the same size, borders mirrored across the edge pixel,
// results saturated to 0..255. Mode 1: one channel, 4-neighbour kernel; mode 3: three interleaved channels,
// 8-neighbour kernel. 0; 6 without destination; 14 when either image has no dimensions (or no pixels); 7 when
// their sizes differ; 1 for another mode.
int laplacian_filter(const laplacian_image_t* src, laplacian_image_t* dst, int mode);

// 1 / (exp(4 - 0.1 x sum) + 1), sum = the standard deviations of the Laplacian of six 20 x 30 patches
// (nose, brows, mouth, eyes). -1 when the record does not hold 106 points. A patch that cannot be cut,
// scaled or converted adds nothing.
float laplacian_blur_score(const Frame& frame, const align_result_t& align);

}  // namespace Diviz
}  // namespace Quorvex

#endif
