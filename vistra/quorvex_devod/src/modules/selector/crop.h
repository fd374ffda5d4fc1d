// The selectors' crop around a target box: the box grown by the expand ratio, clipped to the frame, made
// even, shared with the frame's memory, converted to a format the analyses take and brought down to the
// largest size allowed.
#ifndef DEVOD_SELECTOR_CROP_H
#define DEVOD_SELECTOR_CROP_H

#include <stdint.h>

#include "quorvex_handles.hpp"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

struct selector_settings_t {
  int32_t capacity = 1;
  float expand_ratio = 1.0f;
  int32_t max_size = 500;
  bool crop_image = false;
  bool keep_full_image = false;
};

struct crop_rect_t {
  int32_t x, y, width, height;
};

// The crop rectangle of a box in a frame of frame_width x frame_height (32-bit float arithmetic, truncated
// toward zero; values beyond the int range saturate). Its width and height may come out zero or negative
// when the box lies outside the frame: then there is no crop.
crop_rect_t selector_crop_rect(float expand_ratio, int32_t frame_width, int32_t frame_height, int32_t left,
                               int32_t top, int32_t width, int32_t height);

// The size a crop of width x height is brought down to, and the scale (>= 1) it is divided by.
void selector_crop_scale(int32_t max_size, int32_t width, int32_t height, float* scale, int32_t* out_width,
                         int32_t* out_height);

struct selector_crop_t {
  Frame image1;
  Frame image2;
  float scale = 1.0f;
  int32_t x0 = 0, y0 = 0;
};

// The crop of both frames (frame 2 may be empty). A crop, conversion or resize that fails leaves its image
// empty. nv12, nv21 and yu12 become bgr24, gray16le becomes gray; crops share the frame's memory unless a
// conversion or resize makes a new frame.
selector_crop_t selector_crop(const selector_settings_t& settings, const Frame& frame1, const Frame& frame2,
                              int32_t left, int32_t top, int32_t width, int32_t height);

// Moves key points into the crop: (x - x0) / scale.
void move_points_into_crop(const selector_crop_t& crop, DB::vector<point2f_t>* points);

}  // namespace Diviz
}  // namespace Quorvex

#endif
