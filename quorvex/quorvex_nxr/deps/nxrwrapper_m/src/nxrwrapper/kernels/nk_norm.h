// BN and LRN kernels (FLOAT32): per-channel scale and shift after normalising, and local response
// normalisation across or within channels. 3 for missing data, 9 for an output of another shape.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkBNDesc {
  float varEps = 1e-10f;
  bool movingAverage = false;  // stored statistics instead of the batch's
};

// y = a_c (x - mean_c) / sqrt(var_c + eps) + b_c; stats holds C means then C variances (read with
// movingAverage only). Other types 1.
int32_t nk_bn_forward(const void* ctx, const NkBNDesc* d, const TensorDesc& in, const float* x, const float* a,
                      const float* b, const float* stats, const TensorDesc& out, float* y);

struct NkLRNDesc {
  uint64_t localSize = 5;
  float alpha = 1.f, beta = 0.75f, k = 1.f;
  uint32_t region = 0;  // 0 across channels, 1 within a channel
};

// 7 for a region other than 0 and 1 or a local size of 0; other types 2 (across) or 1 (within).
int32_t nk_lrn_forward(const void* ctx, const NkLRNDesc* d, const TensorDesc& in, const float* x,
                       const TensorDesc& out, float* y);

}  // namespace hpc::nxrwrapper
