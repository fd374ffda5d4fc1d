// Region kernels of "ROIAlignPoolingPod" (average of bilinear samples on a sub-grid of every bin) and
// "ROITransform" (points of a normalised region grid mapped back into their rectangles). 32-bit float;
// status 0 success, 3 an input without data, 7 invalid arguments, 8 a region naming no image of the features.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkRoiPodDesc {
  uint64_t pooled_w = 0, pooled_h = 0;
  float spatial_scale = 1.f;
  int32_t sample_num = 1;
};

// Adaptive sub-grids (sample_num < 1) are bounded by this many samples per axis, so a huge region read from
// the data cannot stall the run.
constexpr int64_t kMaxRoiPodSamples = 256;

// features (N, C, H, W); rois: one row of [image, x1, y1, x2, y2] per item (row stride C x H x W of the
// region blob, at least 5); out (R, C, pooled_h, pooled_w) with R the regions' N.
int32_t nk_roialignpod_forward(const NkRoiPodDesc& d, const TensorDesc& features, const float* x,
                               const TensorDesc& rois, const float* r, const TensorDesc& out, float* y);

// points: N images of k (px, py) pairs; rects: row n = [x1, y1, x2, y2] at n x rectStride.
void nk_roitransform_forward(uint64_t n, uint64_t k, int64_t pooledW, int64_t pooledH, const float* points,
                             const float* rects, uint64_t rectStride, float* out);

}  // namespace hpc::nxrwrapper
