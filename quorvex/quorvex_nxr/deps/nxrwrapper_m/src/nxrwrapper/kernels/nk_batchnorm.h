// BatchNorm kernel: per-channel normalisation with stored or batch statistics.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkBatchNormDesc {
  float eps = 1e-5f;
  float movingAverageFraction = 0.999f;
  bool useGlobalStats = true;
};

// y = (x - mean_c) / sqrt(var_c + eps). With stored statistics mean and variance are the stored values times
// 1 / factor (0 when the factor is 0); otherwise the batch's, and the stored values are updated in place.
// FLOAT32 only (1 otherwise); 3 for missing data.
int32_t nk_batchnorm_forward(const void* ctx, const NkBatchNormDesc* d, const TensorDesc& in, const float* x,
                             float* mean, float* variance, float* factor, const TensorDesc& out, float* y);

}  // namespace hpc::nxrwrapper
