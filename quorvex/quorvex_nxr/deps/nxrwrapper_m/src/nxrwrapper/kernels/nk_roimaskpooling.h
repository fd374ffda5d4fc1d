// Region max pooling over an optionally halved region whose centre may be masked out.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

struct NkROIMaskPoolingArgs {
  uint64_t regions = 0;
  const float* x = nullptr;  // feature map, channels, height, width (batch outermost)
  float spatialScale = 1.f;
  float roiScale = 1.f;
  float maskScale = 0.f;  // above 0: values inside the scaled centre count as 0
  int32_t halfPart = 0;   // 1 left, 2 right, 3 upper, 4 lower half; others the whole region
  uint64_t channels = 0, height = 0, width = 0;
  int64_t pooledH = 0, pooledW = 0;
  const float* rois = nullptr;  // one row of rowLength values per region: batch, x1, y1, x2, y2
  float* y = nullptr;
  uint64_t rowLength = 0;
  uint64_t batches = 0;  // regions naming another image give zeros
};

// 7 for a row shorter than five values or a pooled size below 1.
int32_t nk_roimaskpooling_forward(const NkROIMaskPoolingArgs& a);

}  // namespace hpc::nxrwrapper
