/*
 * Turns the landmark points of each item into three square boxes, stored as the item index
 * followed by left, top, right and bottom. The forward pass runs the check first, so shapes and
 * types are settled before data is read, then builds one Square per region and lets writeRoi clip
 * and truncate it. Items do not depend on each other, and item n fills the five floats at 5 * n of
 * every output.
 */
#include "nxrwrapper/kernels/nk_alignmenttoroi.h"

#include <algorithm>
#include <cmath>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {
namespace {

struct Square {
  float cx, cy, side;
};

// std::max(v, 0) and std::min(v, m) return v itself when v is NaN.
void writeRoi(float n, const Square& q, const NkAlignmentToRoiDesc& d, float* out) {
  const float x1 = q.cx - q.side / 2.f, y1 = q.cy - q.side / 2.f;
  out[0] = n;
  out[1] = std::trunc(std::max(x1, 0.f));
  out[2] = std::trunc(std::max(y1, 0.f));
  // The far edges start from the unclipped x1 and y1, so a box across the border loses width
  // instead of moving: cx 10 with side 40 gives x1 = -10, stored as 0, and a right edge of 30.
  out[3] = std::trunc(std::min(x1 + q.side, float(d.max_width)));
  out[4] = std::trunc(std::min(y1 + q.side, float(d.max_height)));
}

}  // namespace

int32_t nk_alignmenttoroi_check(const TensorDesc& landmarks, const TensorDesc* const outs[3]) {
  if (landmarks.ndims != 4) return kInvalidArguments;
  if (landmarks.dims[0] * landmarks.dims[1] * landmarks.dims[2] < kAlignmentLandmarkValues) return kInvalidArguments;
  if (landmarks.dataType != kFloat32) return kNotSupported;
  for (int k = 0; k < 3; ++k) {
    if (!outs[k]) return kNullDescriptor;
    const TensorDesc& o = *outs[k];
    if (o.dataType != kFloat32) return kNotSupported;
    if (o.ndims != 4 || o.dims[0] != 1 || o.dims[1] != 1 || o.dims[2] != 5 || o.dims[3] != landmarks.dims[3])
      return kMismatchedDimensions;
  }
  return kSuccess;
}

int32_t nk_alignmenttoroi_forward(const void*, const NkAlignmentToRoiDesc& d, const TensorDesc& landmarks,
                                  const float* x, const TensorDesc* const outs[3], float* const ys[3]) {
  const int32_t status = nk_alignmenttoroi_check(landmarks, outs);
  if (status != kSuccess) return status;
  const uint64_t N = landmarks.dims[3], stride = landmarks.dims[0] * landmarks.dims[1] * landmarks.dims[2];
  // An empty batch succeeds before the pointer tests, so its data may be null.
  if (N == 0) return kSuccess;
  if (!x || !ys[0] || !ys[1] || !ys[2]) return kNullPointer;
  for (uint64_t n = 0; n < N; ++n) {
    const float* p = x + n * stride;
    auto px = [p](int k) { return p[2 * k]; };
    auto py = [p](int k) { return p[2 * k + 1]; };

    Square mouth;
    mouth.cx = float(double(px(84) + px(90)) / 2.0);
    mouth.cy = float(double(py(87) + py(93)) / 2.0);
    // The larger extent sets the side: 40 wide and 20 high gives 60 before mouth_scale.
    mouth.side = float(double(std::max(px(90) - px(84), py(93) - py(87))) * 1.5) * d.mouth_scale;

    // The two eyes differ only in their points.
    auto eye = [&](int l0, int l1, int r0, int r1, int top, int bottom) {
      const float left = std::min(px(l0), px(l1)), right = std::min(px(r0), px(r1));
      Square q;
      q.cx = (left + right) / 2.f;
      q.cy = (py(top) + py(bottom)) / 2.f;
      q.side = float(1.2 * double(d.eye_scale) * double(std::max(right - left, py(bottom) - py(top))));
      return q;
    };
    const float item = float(n);
    writeRoi(item, mouth, d, ys[0] + 5 * n);
    writeRoi(item, eye(33, 52, 37, 55, 35, 73), d, ys[1] + 5 * n);
    writeRoi(item, eye(38, 58, 42, 61, 40, 76), d, ys[2] + 5 * n);
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
