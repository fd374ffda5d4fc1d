// Pooling kernels: descriptor, output-shape rule, check and reference arithmetic.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkPoolingDesc {
  int32_t spatialDims = 0;
  uint64_t kernel_w = 0, kernel_h = 0, pad_w = 0, pad_h = 0, stride_w = 0, stride_h = 0;
  int32_t mode = 0;  // 0 max, 1 average over the padded window, 2 average over positions inside the input
  bool ceilMode = true;
};

int32_t nk_pooling_desc_set(NkPoolingDesc* d, int32_t mode, uint64_t kernel_h, uint64_t kernel_w, uint64_t pad_h,
                            uint64_t pad_w, uint64_t stride_h, uint64_t stride_w, bool ceilMode);
int32_t nk_pooling_desc_get(const NkPoolingDesc* d, int32_t* mode, uint64_t* kernel_h, uint64_t* kernel_w,
                            uint64_t* pad_h, uint64_t* pad_w, uint64_t* stride_h, uint64_t* stride_w, bool* ceilMode);
int32_t nk_pooling_shape(const NkPoolingDesc* d, const TensorDesc& in, uint64_t out[4]);
int32_t nk_pooling_check(const NkPoolingDesc* d, const TensorDesc& in, const TensorDesc& out);
// mask (optional): index of the maximum inside the input plane, as a float.
int32_t nk_pooling_forward(const void* ctx, const NkPoolingDesc* d, const TensorDesc& in, const float* x,
                           const TensorDesc& out, float* y, float* mask);

}  // namespace hpc::nxrwrapper
