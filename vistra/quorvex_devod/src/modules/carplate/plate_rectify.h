// Rectification of licence plates located by their four corners: each plate is warped out of its image into
// an upright rectangle slightly larger than the plate, through a perspective transform estimated by a
// normalised direct linear transform.
#ifndef DEVOD_PLATE_RECTIFY_H
#define DEVOD_PLATE_RECTIFY_H

#include <stdint.h>

#include <vector>

#include "utils/qvon_value.h"
#include "utils/records.h"

namespace Quorvex {
namespace Diviz {

// One image handed from stage to stage of the plate chain: for a vehicle its crop and index; for a
// rectified plate also its vehicle's index and the corners as read (top-left, top-right, bottom-right,
// bottom-left; x then y).
struct FrameUnit {
  Frame image;
  int64_t index = 0;
  int64_t vehicle = 0;
  float corners[8] = {};
};

struct point_f {
  float x;
  float y;
};

// The 3 x 3 row-major transform T that maps each destination point (X, Y, 1) onto its source point (after
// division by the third coordinate): least squares over normalised points, solved by column-pivoting
// Householder QR. T is not rescaled. Both lists have the same length (at least 4).
void calc_perspective_transform(const std::vector<point_f>& src, const std::vector<point_f>& dst, float T[9]);

// Appends one rectified plate per usable key-point target of `keypoint_out`, in its order; a plate that fails
// a step is skipped with a warning. `expand_ratio` sets the margin around the plate. Always 0.
int update_images(const qvon_item_ref& keypoint_out, double expand_ratio, std::vector<FrameUnit>* text_frame_units);

}  // namespace Diviz
}  // namespace Quorvex

#endif
