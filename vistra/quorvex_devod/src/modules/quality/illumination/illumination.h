// The illumination quality task: a face mask from the jaw contour and a spline-drawn forehead, less the
// eye-and-brow and mouth boxes, and four statistics of the masked pixels: mean brightness, variance of the
// normalised means of an 8 x 8 grid, and the shares of dark (< 80) and bright (> 200) pixels.
#ifndef DEVOD_QUALITY_ILLUMINATION_H
#define DEVOD_QUALITY_ILLUMINATION_H

#include <stdint.h>

#include <vector>

#include "quorvex_handles.hpp"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

// N points along a natural cubic spline through the control points (chord-length knots), evenly spaced by arc
// length over a dense sampling. Points closer than 0.001 to their predecessor are dropped first; a single
// point left gives N copies. Non-finite input gives points that may be non-finite, never a fault.
std::vector<point2f_t> spline_curve(const std::vector<point2f_t>& control, int n);
// N points evenly spaced by arc length along the polyline, its first and last point included.
std::vector<point2f_t> resample_polyline(const std::vector<point2f_t>& points, int n);

// The inclusive integer bounds of what a fill may set (empty when x1 < x0).
struct mask_bounds_t {
  int32_t x0, y0, x1, y1;
};

// Fills a polygon into a byte mask by scan lines. Points are clamped to the image as they are added (a
// non-finite coordinate becomes 0); the fill writes only inside width x height.
class ScanLine {
 public:
  ScanLine(int32_t width, int32_t height) : width_(width), height_(height) {}
  void add_point(float x, float y);
  // Sets every byte inside the polygon to 255; `mask` holds width x height bytes, rows packed.
  void fill(uint8_t* mask, int32_t width, int32_t height);
  // The same fill seen through a window of the mask: only pixels inside `window` (image coordinates) are
  // written, to window_bytes[(y - window.y0) * stride + (x - window.x0)].
  void fill_window(uint8_t* window_bytes, int32_t stride, const mask_bounds_t& window);
  const std::vector<point2f_t>& points() const { return points_; }
  // The integer bounds of the points added.
  mask_bounds_t bounds() const;

 private:
  struct Edge {
    int32_t ymax;
    float x;
    float dx;
  };
  // One list of edge indices per scan line 0..ymax.
  void build_edge_table(std::vector<std::vector<int>>* table);

  int32_t width_, height_;
  std::vector<point2f_t> points_;
  std::vector<Edge> edges_;
};

// Fills the face outline of 106 key points into the mask (width x height bytes) with 255; returns the
// outline's bounds, outside which the mask is left as it was.
mask_bounds_t face_mask_fill(const DB::vector<point2f_t>& points, uint8_t* mask, int32_t width, int32_t height);

// The rectangle [x0, x1] x [y0, y1] (inclusive) of an image with `channels` interleaved bytes per pixel and
// `stride` bytes per row into packed bytes: one channel as it is, three as the largest of the three.
void crop_value_channel(const uint8_t* pixels, int32_t stride, int32_t channels, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1, uint8_t* out);

// The four values over the bytes of `grey` whose mask byte is 255 (both width x height, packed); zeros when
// the mask holds none.
void illumination_stats(const uint8_t* grey, const uint8_t* mask, int32_t width, int32_t height, float out[4]);

// The four values of one face: its frame (bgr24 or gray as they are, other formats converted to bgr24) and
// its record with 106 points. Zeros when there is no frame, it cannot be converted or the mask is empty.
void illumination_measure(const Frame& frame, const face_quality_t& record, float out[4]);

}  // namespace Diviz
}  // namespace Quorvex

#endif
