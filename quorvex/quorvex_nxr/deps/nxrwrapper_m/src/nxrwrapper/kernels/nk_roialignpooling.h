// Region pooling by the maximum of bilinear samples taken inside each bin.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

struct NkROIAlignPoolingArgs {
  uint64_t topCount = 0;
  const float* x = nullptr;  // feature map, channels, height, width (batch outermost)
  float spatialScale = 1.f;
  uint64_t channels = 0, height = 0, width = 0;
  uint64_t pooledH = 0, pooledW = 0;
  const float* rois = nullptr;  // one row of rowLength values per region: batch, x1, y1, x2, y2
  float* y = nullptr;
  uint64_t rowLength = 0;
  int32_t sampleNum = 1;  // samples per bin side
  uint64_t batches = 0;   // regions naming another image give zeros
};

// 7 for a row shorter than five values or a zero pooled size.
int32_t nk_roialignpooling_forward(const NkROIAlignPoolingArgs& a);

}  // namespace hpc::nxrwrapper
