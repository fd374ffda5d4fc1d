/*
 * Cuts the area around a target box out of one or two frames and shrinks it when it is too large.
 * selector_crop computes one rectangle for both frames, takes the region, converts it if needed
 * and resizes last, recording the origin and scale. move_points_into_crop relies on that origin
 * and scale, so points must be moved with the crop they belong to.
 */
#include "modules/selector/crop.h"

#include <math.h>

#include "quorvex_aux.h"

namespace Quorvex {
namespace Diviz {

namespace {

// Truncation toward zero, saturating at the int range (NaN reads 0).
int32_t trunc_int(float v) {
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31; casting a float outside the int range is
  // undefined, so the limits are tested before the cast.
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483520.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

int32_t saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// Clearing the lowest bit rounds down, also for negative values: 7 becomes 6 and -3 becomes -4.
int32_t even(int32_t v) { return v & ~1; }

// The frame in a format the analyses take; the input itself when it already is one.
Frame analysable(const Frame& frame) {
  if (!frame.IsValid()) return frame;
  const uint32_t f = frame->pixel_format;
  uint32_t to;
  if (f == QUORVEX_PIX_FMT_NV12 || f == QUORVEX_PIX_FMT_NV21 || f == QUORVEX_PIX_FMT_YU12)
    to = QUORVEX_PIX_FMT_BGR24;
  else if (f == QUORVEX_PIX_FMT_GRAY16LE)
    to = QUORVEX_PIX_FMT_GRAY;
  else
    return frame;
  quorvex_frame_t* out = nullptr;
  if (quorvex_frame_cvt_color(frame.get(), &out, to) != 0) return Frame();
  return Frame(out);
}

Frame resized(const Frame& frame, int32_t width, int32_t height) {
  if (!frame.IsValid()) return frame;
  quorvex_frame_t* out = nullptr;
  if (quorvex_frame_resize(frame.get(), &out, quorvex_frame_size_t{width, height}) != 0) return Frame();
  return Frame(out);
}

}  // namespace

crop_rect_t selector_crop_rect(float expand_ratio, int32_t frame_width, int32_t frame_height, int32_t left,
                               int32_t top, int32_t width, int32_t height) {
  const float s = 1.0f + expand_ratio;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const float ew = s * w - w, eh = s * h - h;
  // The sums below are done in 64 bits, so saturated 32-bit values cannot overflow before the
  // final clamp.
  int64_t cw = trunc_int(w + ew), ch = trunc_int(h + eh);
  int64_t x0 = trunc_int(static_cast<float>(left) - ew * 0.5f), y0 = trunc_int(static_cast<float>(top) - eh * 0.5f);
  // A negative origin is cut off the size as well, which keeps the far edge in place. A box at
  // left 30, 100 wide, with ratio 1 starts at -20 with width 200 and ends up at 0 with width 180.
  if (x0 < 0) {
    cw += x0;
    x0 = 0;
  }
  if (y0 < 0) {
    ch += y0;
    y0 = 0;
  }
  // Against the frame's size: measured against the box's size the crop could come out negative.
  if (x0 + cw > frame_width) cw = int64_t{frame_width} - x0;
  if (y0 + ch > frame_height) ch = int64_t{frame_height} - y0;
  return {saturate(x0), saturate(y0), even(saturate(cw)), even(saturate(ch))};
}

// The shorter side is what max_size limits, so the longer one may stay above it: 1200 x 800 with a
// limit of 500 gives scale 1.6 and 750 x 500.
void selector_crop_scale(int32_t max_size, int32_t width, int32_t height, float* scale, int32_t* out_width,
                         int32_t* out_height) {
  *scale = static_cast<float>(width < height ? width : height) / static_cast<float>(max_size > 0 ? max_size : 1);
  if (*scale > 1.0f) {
    *out_width = even(trunc_int(static_cast<float>(width) / *scale + 0.5f));
    *out_height = even(trunc_int(static_cast<float>(height) / *scale + 0.5f));
    return;
  }
  *scale = 1.0f;
  *out_width = width;
  *out_height = height;
}

selector_crop_t selector_crop(const selector_settings_t& settings, const Frame& frame1, const Frame& frame2,
                              int32_t left, int32_t top, int32_t width, int32_t height) {
  selector_crop_t crop;
  if (!frame1.IsValid()) return crop;
  const crop_rect_t r = selector_crop_rect(settings.expand_ratio, frame1->width, frame1->height, left, top, width, height);
  crop.x0 = r.x;
  crop.y0 = r.y;
  if (r.width > 0 && r.height > 0) {
    crop.image1 = analysable(Frame::Roi(frame1, r.x, r.y, r.width, r.height));
    if (frame2.IsValid()) crop.image2 = analysable(Frame::Roi(frame2, r.x, r.y, r.width, r.height));
  }
  int32_t w = 0, h = 0;
  selector_crop_scale(settings.max_size, r.width, r.height, &crop.scale, &w, &h);
  // An empty rectangle has a shorter side of 0 or less, so its scale is 1 and no resize is tried.
  // Images that are already empty pass through resized unchanged.
  if (crop.scale > 1.0f) {
    crop.image1 = resized(crop.image1, w, h);
    crop.image2 = resized(crop.image2, w, h);
  }
  return crop;
}

void move_points_into_crop(const selector_crop_t& crop, DB::vector<point2f_t>* points) {
  for (point2f_t& p : *points) {
    p.x = (p.x - static_cast<float>(crop.x0)) / crop.scale;
    p.y = (p.y - static_cast<float>(crop.y0)) / crop.scale;
  }
}

}  // namespace Diviz
}  // namespace Quorvex
