// Fixed-output-size pooling: the window record derived from the input size, its output shape and check.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkPoolingSpecificDesc {
  uint32_t spatialDims = 2;
  uint64_t kernel_w = 0, kernel_h = 0, pad_w = 0, pad_h = 0, stride_w = 0, stride_h = 0;
  uint64_t spe_w = 0, spe_h = 0;
  uint32_t mode = 0;  // 0 max, 1 average
};

// 7 for a null pointer, 11 when memory runs out.
int32_t nk_poolingspecific_desc_create(NkPoolingSpecificDesc** out, uint32_t spatialDims, uint64_t kernel_w,
                                       uint64_t kernel_h, uint64_t pad_w, uint64_t pad_h, uint64_t stride_w,
                                       uint64_t stride_h, uint64_t spe_w, uint64_t spe_h, uint32_t mode);
int32_t nk_poolingspecific_desc_release(NkPoolingSpecificDesc* d);
// The window that divides the input's W x H into spe_w x spe_h cells; 7 when either output size is 0.
int32_t nk_poolingspecific_desc_set(NkPoolingSpecificDesc* d, const TensorDesc& in, uint32_t mode, uint64_t spe_w,
                                    uint64_t spe_h);
int32_t nk_poolingspecific_shape(const NkPoolingSpecificDesc* d, const TensorDesc& in, uint64_t* count,
                                 uint64_t out[4]);
int32_t nk_poolingspecific_check(const NkPoolingSpecificDesc* d, const TensorDesc& in, const TensorDesc& out);

}  // namespace hpc::nxrwrapper
