// Exponential, instance normalisation and the mean along one axis, on 32-bit float tensors.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

struct NkExpDesc {
  float scale = 1.f, shift = 0.f;
};

// y = e^(scale x + shift) over n values; y may be x. 7 for a null pointer.
int32_t nk_exp_run(const NkExpDesc& d, uint64_t n, const float* x, float* y);
// Each of `planes` runs of `size` values to zero mean and unit variance (epsilon 1e-5). 7 for a null pointer.
int32_t nk_instancenorm_run(uint64_t planes, uint64_t size, const float* x, float* y);
// The dims of a 4-dim shape (innermost first) with the one at `index` set to 1; 7 for an index above 3.
int32_t nk_reduce_shape(uint32_t index, const uint64_t in[4], uint64_t out[4]);
// The mean of dims[index] values along that dim of a 4-dim input into its reduced shape. 7 for a bad index or
// a null pointer.
int32_t nk_reduce_mean_run(uint32_t index, const uint64_t dims[4], const float* x, float* y);

}  // namespace hpc::nxrwrapper
