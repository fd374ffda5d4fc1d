// Convolution and deconvolution kernels: descriptors, shape rules, checks, algorithms and reference arithmetic.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

// Algorithm ids (NXRConvolutionForwardAlgo_t of the description schema).
enum ConvAlgo : int32_t {
  kAlgoNone = -1,
  kAlgoGemm = 2,
  kAlgoDirect = 3,
  kAlgoFft = 4,
  kAlgoWinograd2x2 = 6,
  kAlgoWinograd4x4 = 7,
  kAlgoWinograd6x6 = 8,
  kAlgoWinograd4x4F3x3 = 9,
  kAlgoWinograd4x4F5x5 = 10,
};

const char* convAlgoText(int32_t algo);

struct NkConvDesc {
  int32_t spatialDims = 0;
  uint32_t pad_w = 0, pad_h = 0;
  uint32_t stride_w = 0, stride_h = 0;
  uint32_t upscale_w = 1, upscale_h = 1;
  uint32_t dilation_w = 1, dilation_h = 1;
  uint32_t group = 1;
  int32_t mode = 0;  // 1 plain, 2 dilated
};

int32_t nk_conv_desc_set(NkConvDesc* d, uint32_t pad_h, uint32_t pad_w, uint32_t stride_h, uint32_t stride_w,
                         uint32_t group);
int32_t nk_conv_desc_set_dilated(NkConvDesc* d, uint32_t pad_h, uint32_t pad_w, uint32_t stride_h,
                                 uint32_t stride_w, uint32_t hole_h, uint32_t hole_w, uint32_t group);
// out: innermost first (W, H, C, N).
int32_t nk_conv_shape(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight, uint64_t out[4]);
int32_t nk_conv_check(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight, const TensorDesc& out);
// 0 when the algorithm can run this convolution; *workspace gets the scratch bytes it needs.
int32_t nk_conv_algo_test(const void* ctx, const TensorDesc& in, const TensorDesc& weight, const TensorDesc& out,
                          const NkConvDesc* d, int32_t algo, uint64_t* workspace);
int32_t nk_conv_packed_size(const void* ctx, const NkConvDesc* d, const TensorDesc& weight, int32_t algo,
                            uint64_t* bytes);
int32_t nk_conv_pack(const void* ctx, const NkConvDesc* d, const TensorDesc& weight, int32_t algo,
                     const float* weights, void* workspace, void* packed);
int32_t nk_conv_forward(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& weight,
                        const float* w, const TensorDesc& bias, const float* b, const NkConvDesc* d, int32_t algo,
                        void* workspace, const void* packed, const TensorDesc& out, float* y);

// An element-wise activation applied to the convolution's output as it is stored:
// v -> min(max(v, 0), hi) + slope * min(v, 0), the upper bound only when clip, the slope per output channel
// when slopes is set.
struct NkEpilogue {
  bool rectify = false;
  float slope = 0.f;
  const float* slopes = nullptr;
  bool clip = false;
  float hi = 0.f;
  // The output shares memory with the input: the algorithm must read all of its input before it writes.
  bool overlapsInput = false;
};

// nk_conv_forward, then the activation e (null: none) on the result; fused into the output pass where the
// algorithm's body allows it.
int32_t nk_conv_forward_fused(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& weight,
                              const float* w, const TensorDesc& bias, const float* b, const NkConvDesc* d,
                              int32_t algo, void* workspace, const void* packed, const TensorDesc& out, float* y,
                              const NkEpilogue* e);
// True when the algorithm has read all of its input before it writes its first output value, so an output that
// overlaps the input is safe (packed: the weights packed for it, or null).
bool nk_conv_reads_input_first(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight,
                               const TensorDesc& out, int32_t algo, const void* packed);
// The activation e alone over the output channels of y (N x C x plane), shared out among `threads` threads.
void nk_epilogue_apply(const NkEpilogue& e, const TensorDesc& out, float* y, int32_t threads = 1);
// The bias b (null: none) and then the activation e (null: none) over the output channels of y, in one pass over
// each plane, shared out as nk_epilogue_apply.
void nk_bias_epilogue_apply(const float* b, const NkEpilogue* e, const TensorDesc& out, float* y,
                            int32_t threads = 1);

// The plain arithmetic every faster algorithm is checked against.
int32_t nk_conv_reference(const TensorDesc& in, const float* x, const TensorDesc& weight, const float* w,
                          const TensorDesc& bias, const float* b, const NkConvDesc* d, const TensorDesc& out,
                          float* y);

int32_t nk_deconv_shape(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight, uint64_t out[4]);
int32_t nk_deconv_check(const NkConvDesc* d, const TensorDesc& in, const TensorDesc& weight, const TensorDesc& out);
int32_t nk_deconv_forward(const void* ctx, const TensorDesc& in, const float* x, const TensorDesc& weight,
                          const float* w, const TensorDesc& bias, const float* b, const NkConvDesc* d,
                          const TensorDesc& out, float* y);

}  // namespace hpc::nxrwrapper
