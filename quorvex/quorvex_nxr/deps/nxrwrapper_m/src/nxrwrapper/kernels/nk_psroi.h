// Position-sensitive region pooling kernels: descriptor, output shape, check and forward pass.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkPSROIDesc {
  uint64_t outputDim = 0;
  uint64_t pooledWidth = 0;
  uint64_t pooledHeight = 0;
  float spatialScale = 0.f;
  float roiScale = 0.f;
};

// One pooling bin of the region being pooled, as the forward pass leaves it in the workspace.
struct NkPSROIBin {
  int32_t hstart, hend, wstart, wend;
  uint8_t empty;
  float area;
};
static_assert(sizeof(NkPSROIBin) == 6 * sizeof(float), "the workspace reserves six floats per bin");

// 7 for a null pointer, 11 when memory runs out.
int32_t nk_psroi_desc_create(NkPSROIDesc** out);
int32_t nk_psroi_desc_destroy(NkPSROIDesc* d);
// 7 when output_dim or either size is 0 or spatial_scale is not above 0.
int32_t nk_psroi_desc_set(NkPSROIDesc* d, uint64_t outputDim, uint64_t pooledWidth, uint64_t pooledHeight,
                          float spatialScale, float roiScale);
// rois: the 2-D view (row length, region count). Gives 4 dims innermost first.
int32_t nk_psroi_shape(const NkPSROIDesc* d, const TensorDesc& in, const TensorDesc& rois, uint64_t* count,
                       uint64_t out[4]);
// 7 unless in and out are 4-D, rois 2-D, in is a 16, 32 or 64-bit float and rois and out share its type.
int32_t nk_psroi_check(const NkPSROIDesc* d, const TensorDesc& in, const TensorDesc& rois, const TensorDesc& out);
// Bytes of workspace the forward pass uses: the output-channel map and the bin table.
uint64_t nk_psroi_workspace_size(const NkPSROIDesc* d, const TensorDesc& out);
// Average over each bin of the channel its position selects. Regions with a batch index outside the input
// give zeros. 32-bit floats only (1 otherwise); 7 for rows shorter than five values or too few input channels.
int32_t nk_psroi_forward(const NkPSROIDesc* d, int64_t groupSize, const TensorDesc& in, const float* x,
                         const TensorDesc& rois, const float* r, const TensorDesc& out, float* y, void* workspace);

}  // namespace hpc::nxrwrapper
