/*
 * Averages rectangular bins of a feature map for each region, with each bin position reading its
 * own input channel. The descriptor must be filled by the set function before the shape, workspace
 * and forward functions use it. The forward pass builds a table of bins for a region in the
 * workspace, then reuses it across that region's output channels. The workspace also receives, for
 * each output value, the input channel it came from.
 */
#include "nxrwrapper/kernels/nk_psroi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_region_math.h"

namespace hpc::nxrwrapper {

using region::clampf;

int32_t nk_psroi_desc_create(NkPSROIDesc** out) {
  if (!out) return kInvalidArguments;
  *out = new (std::nothrow) NkPSROIDesc();
  return *out ? kSuccess : kAllocationFailed;
}

int32_t nk_psroi_desc_destroy(NkPSROIDesc* d) {
  delete d;
  return kSuccess;
}

int32_t nk_psroi_desc_set(NkPSROIDesc* d, uint64_t outputDim, uint64_t pooledWidth, uint64_t pooledHeight,
                          float spatialScale, float roiScale) {
  if (!d || outputDim == 0 || pooledWidth == 0 || pooledHeight == 0 || !(spatialScale > 0.f))
    return kInvalidArguments;
  d->outputDim = outputDim;
  d->pooledWidth = pooledWidth;
  d->pooledHeight = pooledHeight;
  d->spatialScale = spatialScale;
  d->roiScale = roiScale;
  return kSuccess;
}

// One output batch entry per region: pooled width, pooled height, output channels, region count.
// The feature input does not affect the shape.
int32_t nk_psroi_shape(const NkPSROIDesc* d, const TensorDesc&, const TensorDesc& rois, uint64_t* count,
                       uint64_t out[4]) {
  if (!d || !count || !out) return kInvalidArguments;
  *count = 4;
  out[0] = d->pooledWidth;
  out[1] = d->pooledHeight;
  out[2] = d->outputDim;
  out[3] = rois.dims[1];
  return kSuccess;
}

int32_t nk_psroi_check(const NkPSROIDesc* d, const TensorDesc& in, const TensorDesc& rois, const TensorDesc& out) {
  if (!d || in.ndims != 4 || out.ndims != 4 || rois.ndims != 2) return kInvalidArguments;
  if (in.dataType != kFloat16 && in.dataType != kFloat32 && in.dataType != kFloat64) return kInvalidArguments;
  if (rois.dataType != in.dataType || out.dataType != in.dataType) return kInvalidArguments;
  return kSuccess;
}

// The channel map takes one 32-bit integer per output value, the same size as a float, and the
// table of pooledHeight x pooledWidth bins follows it at six floats each.
uint64_t nk_psroi_workspace_size(const NkPSROIDesc* d, const TensorDesc& out) {
  return (out.count + d->pooledHeight * d->pooledWidth * 6) * sizeof(float);
}

int32_t nk_psroi_forward(const NkPSROIDesc* d, int64_t groupSize, const TensorDesc& in, const float* x,
                         const TensorDesc& rois, const float* r, const TensorDesc& out, float* y, void* workspace) {
  if (!d) return kInvalidArguments;
  if (in.dataType != kFloat32 || rois.dataType != kFloat32 || out.dataType != kFloat32) return kNotSupported;
  const uint64_t pw = d->pooledWidth, ph = d->pooledHeight, od = d->outputDim;
  // The region count comes from the output size, not from the rois. The division needs a
  // descriptor whose three sizes are non-zero, and an output with no regions succeeds before the
  // data pointers are tested.
  const uint64_t regions = out.count / (pw * ph * od);
  if (regions == 0) return kSuccess;
  const uint64_t rowLength = rois.dims[0];
  const uint64_t W = in.dims[0], H = in.dims[1], C = in.dims[2], N = in.dims[3];
  // The sum is one more than the highest channel index read. Two output channels with groupSize 3
  // and 3 x 3 bins need 9 + 6 + 3 = 18 channels. A groupSize below a pooled side would make
  // neighbouring bin rows or output channels share channels.
  if (rowLength < 5 || uint64_t(groupSize) < std::max(ph, pw) ||
      (od - 1) * uint64_t(groupSize) * uint64_t(groupSize) + (ph - 1) * uint64_t(groupSize) + pw > C)
    return kInvalidArguments;
  if (!x || !r || !y || !workspace) return kNullPointer;

  auto* channelMap = static_cast<int32_t*>(workspace);
  auto* bins = reinterpret_cast<NkPSROIBin*>(static_cast<float*>(workspace) + out.count);
  const float ss = d->spatialScale, rs = d->roiScale;
  const uint64_t plane = H * W;
  for (uint64_t n = 0; n < regions; ++n) {
    const float* row = r + n * rowLength;
    const int64_t b = region::batchIndex(row[0], N);
    const float x1 = row[1], y1 = row[2], x2 = row[3], y2 = row[4];
    // The region is resized around its centre by the roi scale, then rounded in image pixels
    // before being scaled to the map. The far edge gets one more pixel because it is inclusive: x
    // from 16 to 47 with a roi scale of 1 and a spatial scale of 1/16 becomes 1 to 3 on the map.
    const float cx = (x1 + x2) * 0.5f, hw = (x2 - x1) * rs * 0.5f;
    const float cy = (y1 + y2) * 0.5f, hh = (y2 - y1) * rs * 0.5f;
    const float startW = std::round(cx - hw) * ss, startH = std::round(cy - hh) * ss;
    const float endW = (std::round(cx + hw) + 1.f) * ss, endH = (std::round(cy + hh) + 1.f) * ss;
    // The floor of 0.1 gives inverted or zero-sized regions a positive bin size.
    const float roiW = std::max(endW - startW, 0.1f), roiH = std::max(endH - startH, 0.1f);
    const float binW = roiW / float(pw), binH = roiH / float(ph);
    for (uint64_t i = 0; i < ph; ++i)
      for (uint64_t j = 0; j < pw; ++j) {
        NkPSROIBin& bin = bins[i * pw + j];
        // Starts round down and ends round up, so neighbouring bins can share cells: a width of 3
        // in 2 bins from 0 gives [0, 2) and [1, 3). Ends are exclusive, which is why they may
        // equal H or W. A bin wholly off the map collapses to zero length and is marked empty.
        bin.hstart = int32_t(clampf(std::floor(float(i) * binH + startH), 0.f, float(H)));
        bin.hend = int32_t(clampf(std::ceil(float(i + 1) * binH + startH), 0.f, float(H)));
        bin.wstart = int32_t(clampf(std::floor(float(j) * binW + startW), 0.f, float(W)));
        bin.wend = int32_t(clampf(std::ceil(float(j + 1) * binW + startW), 0.f, float(W)));
        bin.empty = bin.hend <= bin.hstart || bin.wend <= bin.wstart;
        bin.area = float(bin.hend - bin.hstart) * float(bin.wend - bin.wstart);
      }
    for (uint64_t k = 0; k < od; ++k)
      for (uint64_t i = 0; i < ph; ++i)
        for (uint64_t j = 0; j < pw; ++j) {
          // Input channels are grouped by output channel, then bin row, then bin column. With
          // groupSize 3, k = 1, i = 2 and j = 1 read channel (3 + 2) * 3 + 1 = 16.
          const uint64_t c = (k * uint64_t(groupSize) + i) * uint64_t(groupSize) + j;
          const uint64_t o = ((n * od + k) * ph + i) * pw + j;
          const NkPSROIBin& bin = bins[i * pw + j];
          float value = 0.f;
          // The empty test also prevents a division by a zero area. The channel map entry is
          // written even when the value is 0.
          if (b >= 0 && !bin.empty) {
            const float* p = x + (uint64_t(b) * C + c) * plane;
            float sum = 0.f;
            for (int32_t h = bin.hstart; h < bin.hend; ++h)
              for (int32_t w = bin.wstart; w < bin.wend; ++w) sum += p[uint64_t(h) * W + uint64_t(w)];
            value = sum / bin.area;
          }
          y[o] = value;
          channelMap[o] = int32_t(c);
        }
  }
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
