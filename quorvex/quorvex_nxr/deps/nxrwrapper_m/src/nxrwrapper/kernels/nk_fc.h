// Fully connected kernel: y[n][o] = sum_k w[o][k] * x[n][k] + b[o].
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

int32_t nk_fc_forward(const void* ctx, uint64_t batch, uint64_t k, uint64_t outputs, const float* x, const float* w,
                      const float* b, float* y);

}  // namespace hpc::nxrwrapper
