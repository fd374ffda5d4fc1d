/*
 * Max-pools features over regions rounded to whole cells, optionally recording where each maximum
 * was found. A descriptor is filled first, then supplies the output shape and the pooled sizes for
 * the run. The forward call compares the output's extents and picks the element type; run chooses
 * where values are gathered, and pool does the arithmetic. Results go through the workspace when
 * there is one, while indices are written directly.
 */
#include "nxrwrapper/kernels/nk_roipooling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_region_math.h"

namespace hpc::nxrwrapper {
namespace {

bool isFloatType(int32_t t) { return t == kFloat16 || t == kFloat32 || t == kFloat64; }

// Rounded (halves away from zero) and bounded, so that absurd coordinates cannot overflow the bin arithmetic;
// anything beyond the bound is far outside every map and clamps the same way.
template <typename T>
int64_t roundedCoordinate(T scale, T value) {
  constexpr double kBound = double(int64_t(1) << 40);
  const double v = std::round(double(T(scale * value)));
  // Limiting to 2^40 in double comes before the conversion, and differences of two such
  // coordinates still fit easily in 64 bits.
  return int64_t(std::max(-kBound, std::min(kBound, v)));
}

template <typename T>
void pool(const NkROIPoolingDesc& d, const TensorDesc& features, const T* x, const TensorDesc& rois, const T* r,
          T* values, int32_t* indices) {
  const int64_t W = int64_t(features.dims[0]), H = int64_t(features.dims[1]);
  const int64_t C = int64_t(features.dims[2]), N = int64_t(features.dims[3]);
  // Dimensions are innermost first: dims[0] is the length of a region row and dims[1] the number
  // of rows.
  const uint64_t stride = rois.dims[0], count = rois.dims[1];
  const int64_t pw = int64_t(d.pooledW), ph = int64_t(d.pooledH);
  const T scale = T(d.spatialScale);
  const uint64_t perRoi = uint64_t(C) * uint64_t(ph) * uint64_t(pw);
  for (uint64_t n = 0; n < count; ++n) {
    T* v = values + n * perRoi;
    int32_t* idx = indices ? indices + n * perRoi : nullptr;
    const T* roi = r + n * stride;
    // The loop condition tests usable before touching roi[k], so a row shorter than five values is
    // never read. Finiteness is settled here because the rounding and integer conversions below
    // need it.
    bool usable = stride >= 5;
    for (int k = 0; usable && k < 5; ++k) usable = std::isfinite(double(roi[k]));
    const int64_t b = usable ? region::batchIndex(double(roi[0]), uint64_t(N)) : -1;
    if (b < 0) {
      std::fill(v, v + perRoi, T(0));
      if (idx) std::fill(idx, idx + perRoi, -1);
      continue;
    }
    const int64_t xs = roundedCoordinate(scale, roi[1]), ys = roundedCoordinate(scale, roi[2]);
    const int64_t xe = roundedCoordinate(scale, roi[3]), ye = roundedCoordinate(scale, roi[4]);
    // Both ends are inclusive, so rounded rows 2 to 6 make a height of 5. Reversed corners give 1,
    // which keeps the bin size above 0.
    const T roiH = T(std::max<int64_t>(ye - ys + 1, 1)), roiW = T(std::max<int64_t>(xe - xs + 1, 1));
    const T binH = roiH / T(ph), binW = roiW / T(pw);
    for (int64_t c = 0; c < C; ++c) {
      const T* plane = x + (b * C + c) * H * W;
      for (int64_t i = 0; i < ph; ++i) {
        // Uneven bins share cells: 5 rows in 2 bins give binH 2.5 and offsets [0, 3) and [2, 5),
        // so row 2 belongs to both. The clamp comes after adding ys, so a bin beyond the map
        // collapses to an empty range.
        const int64_t h0 = std::clamp<int64_t>(int64_t(std::floor(T(i) * binH)) + ys, 0, H);
        const int64_t h1 = std::clamp<int64_t>(int64_t(std::ceil(T(i + 1) * binH)) + ys, 0, H);
        for (int64_t j = 0; j < pw; ++j) {
          const int64_t w0 = std::clamp<int64_t>(int64_t(std::floor(T(j) * binW)) + xs, 0, W);
          const int64_t w1 = std::clamp<int64_t>(int64_t(std::ceil(T(j + 1) * binW)) + xs, 0, W);
          T best = std::numeric_limits<T>::lowest();
          int32_t at = -1;
          if (h1 <= h0 || w1 <= w0) {
            best = T(0);
          } else {
            // The strict comparison keeps the first of equal maxima. A NaN cell never compares
            // greater and is passed over.
            for (int64_t h = h0; h < h1; ++h)
              for (int64_t w = w0; w < w1; ++w)
                if (plane[h * W + w] > best) {
                  best = plane[h * W + w];
                  // The index counts within one channel plane of one image, not within the whole
                  // feature blob.
                  at = int32_t(h * W + w);
                }
          }
          const uint64_t o = (uint64_t(c) * uint64_t(ph) + uint64_t(i)) * uint64_t(pw) + uint64_t(j);
          v[o] = best;
          if (idx) idx[o] = at;
        }
      }
    }
  }
}

// Expects values and indices to have room for the whole output. Without a workspace, pool writes
// straight into y and the copy is skipped.
template <typename T>
void run(const NkROIPoolingDesc& d, const TensorDesc& features, const void* x, const TensorDesc& rois,
         const void* r, void* workspace, const TensorDesc& out, void* y, int32_t* indices) {
  T* top = static_cast<T*>(y);
  T* values = workspace ? static_cast<T*>(workspace) : top;
  pool(d, features, static_cast<const T*>(x), rois, static_cast<const T*>(r), values, indices);
  // Output scaling with alpha 1 and beta 0: the old top is ignored.
  if (values != top) std::memcpy(top, values, out.count * sizeof(T));
}

}  // namespace

int32_t nk_roipooling_desc_set(NkROIPoolingDesc* d, uint64_t pooledW, uint64_t pooledH, float spatialScale) {
  if (!d) return kNullDescriptor;
  // The negated comparison is what rejects a NaN scale. The descriptor is changed only after the
  // arguments pass.
  if (pooledW == 0 || pooledH == 0 || !(spatialScale > 0.f)) return kInvalidArguments;
  d->pooledW = pooledW;
  d->pooledH = pooledH;
  d->spatialScale = spatialScale;
  return kSuccess;
}

int32_t nk_roipooling_shape(const NkROIPoolingDesc* d, const TensorDesc& features, const TensorDesc& rois,
                            uint64_t out[4]) {
  if (!d) return kNullDescriptor;
  if (features.ndims != 4 || rois.ndims != 2) return kInvalidArguments;
  out[0] = d->pooledW;
  out[1] = d->pooledH;
  out[2] = features.dims[2];
  out[3] = rois.dims[1];
  return kSuccess;
}

// Looks at ranks and types only; the output's extents are compared in the forward call. 16-bit
// float passes here although the forward call reports it as not supported.
int32_t nk_roipooling_check(const NkROIPoolingDesc* d, const TensorDesc& features, const TensorDesc& rois,
                            const TensorDesc& out) {
  if (!d) return kNullDescriptor;
  if (features.ndims != 4 || out.ndims != 4 || rois.ndims != 2) return kInvalidArguments;
  if (!isFloatType(features.dataType) || rois.dataType != features.dataType) return kInvalidArguments;
  return kSuccess;
}

int32_t nk_roipooling_forward(const void*, const NkROIPoolingDesc* d, const TensorDesc& features, const void* x,
                              const TensorDesc& rois, const void* r, void* workspace, const TensorDesc& out,
                              void* y, int32_t* indices) {
  if (!d) return kNullDescriptor;
  if (!x || !r || !y) return kNullPointer;
  if (out.dims[0] != d->pooledW || out.dims[1] != d->pooledH || out.dims[2] != features.dims[2] ||
      out.dims[3] != rois.dims[1])
    return kMismatchedDimensions;
  // The features' type alone selects T, and the region data is read as the same type, so the match
  // tested by nk_roipooling_check must already hold.
  switch (features.dataType) {
    case kFloat32: run<float>(*d, features, x, rois, r, workspace, out, y, indices); return kSuccess;
    case kFloat64: run<double>(*d, features, x, rois, r, workspace, out, y, indices); return kSuccess;
    case kFloat16: return kNotSupported;
    default: return kInvalidArguments;
  }
}

}  // namespace hpc::nxrwrapper
