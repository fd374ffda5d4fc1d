// Region-of-interest max pooling: descriptor, output-shape rule, check and reference arithmetic.
// Features are (N, C, H, W); the region list is a 2-dimensional view {values per region, region count} whose
// rows start {batch index, x1, y1, x2, y2} in input pixels.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkROIPoolingDesc {
  uint64_t pooledW = 0;
  uint64_t pooledH = 0;
  float spatialScale = 1.f;
};

// 7 when a pooled size is 0 or the scale is not above 0 (a NaN scale included).
int32_t nk_roipooling_desc_set(NkROIPoolingDesc* d, uint64_t pooledW, uint64_t pooledH, float spatialScale);
// out, innermost first: pooled_w, pooled_h, features C, region count.
int32_t nk_roipooling_shape(const NkROIPoolingDesc* d, const TensorDesc& features, const TensorDesc& rois,
                            uint64_t out[4]);
// 7 unless features and output are 4-dimensional, the region view is 2-dimensional, and the features are
// 16-, 32- or 64-bit float with the region view of the same type.
int32_t nk_roipooling_check(const NkROIPoolingDesc* d, const TensorDesc& features, const TensorDesc& rois,
                            const TensorDesc& out);
// Bins are max-pooled over the quantised region (first maximum in row order wins; an empty bin is 0 and its
// index -1). A region whose batch index is outside the features, or whose values are not all finite, or a
// region row shorter than five values, reads nothing and yields 0 everywhere. Values are gathered in the
// workspace (room for the output, or null to write directly) and copied to y; `indices` (optional) receives
// the winning h x W + w per output element. 32- and 64-bit float computed; 16-bit gives 1.
int32_t nk_roipooling_forward(const void* ctx, const NkROIPoolingDesc* d, const TensorDesc& features,
                              const void* x, const TensorDesc& rois, const void* r, void* workspace,
                              const TensorDesc& out, void* y, int32_t* indices);

}  // namespace hpc::nxrwrapper
