// Element-wise activation kernels: rectifiers, logistic, hyperbolic tangent and power.
// Every kernel writes y = f(x) over in.count elements (y may equal x). Status 3 for missing data,
// 9 when the output does not hold as many elements as the input, 1 for element types not computed.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkPowerDesc {
  float power = 1.f;
  float scale = 1.f;
  float shift = 0.f;
};

// y = max(x, 0), or slope x x for x <= 0 when hasSlope; FLOAT32 only.
int32_t nk_relu_forward(const void* ctx, bool hasSlope, float slope, const TensorDesc& in, const float* x,
                        const TensorDesc& out, float* y);
// y = max(x, 0) + a_c x min(x, 0), a_c = slopes[c] or slopes[0] when shared; FLOAT32 only.
int32_t nk_prelu_forward(const void* ctx, bool shared, const float* slopes, const TensorDesc& in, const float* x,
                         const TensorDesc& out, float* y);
// FLOAT32 only.
int32_t nk_sigmoid_forward(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y);
int32_t nk_tanh_forward(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& out, float* y);
// y = pow(scale x x + shift, power); FLOAT32 and FLOAT64.
int32_t nk_power_forward(const void* ctx, const NkPowerDesc* d, const TensorDesc& in, const void* x,
                         const TensorDesc& out, void* y);

}  // namespace hpc::nxrwrapper
