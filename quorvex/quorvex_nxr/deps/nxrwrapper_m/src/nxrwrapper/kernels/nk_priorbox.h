// Prior (anchor) boxes: the descriptor of sizes, ratios and variances, its output shape and check.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

constexpr uint64_t kPriorBoxMaxRatios = 4;
constexpr uint64_t kPriorBoxMaxVariances = 4;

struct NkPriorBoxDesc {
  float minSize = 0.f, maxSize = 0.f;
  float* ratios = nullptr;  // 1.0, then each given ratio and, with flip, its inverse
  uint64_t ratioCount = 0;
  uint64_t priorCount = 0;
  float* variances = nullptr;
  uint64_t varianceCount = 0;
  bool clip = false, flip = false;
};

// Copies the lists; 7 for a null pointer, 11 when memory runs out.
int32_t nk_priorbox_desc_create(NkPriorBoxDesc** out, float minSize, float maxSize, const float* ratios,
                                uint64_t ratioCount, uint64_t priorCount, const float* variances,
                                uint64_t varianceCount, bool clip, bool flip);
// Frees the descriptor and both lists.
int32_t nk_priorbox_desc_release(NkPriorBoxDesc* d);
// 7 for ratios closer than 1e-6 (1.0 included), a variance count other than 0, 1 or 4, or a negative variance.
int32_t nk_priorbox_desc_set(NkPriorBoxDesc* d, float minSize, float maxSize, const float* ratios,
                             uint64_t ratioCount, const float* variances, uint64_t varianceCount, bool flip,
                             bool clip);
// 3 dims innermost first: (H0 x W0 x prior count x 4, 2, 1).
int32_t nk_priorbox_shape(const NkPriorBoxDesc* d, const TensorDesc* in0, const TensorDesc* in1, uint64_t* count,
                          uint64_t out[4]);
int32_t nk_priorbox_check(const NkPriorBoxDesc* d, const TensorDesc* in0, const TensorDesc* in1,
                          const TensorDesc& out);
// Writes the boxes of a feature map of fh x fw cells over an image of ih x iw pixels into out (2 rows of
// fh x fw x prior count x 4), then the variances. A ratio r gives width min_size x sqrt(r) and height
// min_size / sqrt(r), so every prior keeps a positive area. 7 for a null pointer or an empty extent,
// 1 for an element type other than 32- or 64-bit float.
int32_t nk_priorbox_forward(const NkPriorBoxDesc* d, uint64_t fh, uint64_t fw, uint64_t ih, uint64_t iw,
                            int32_t dataType, void* out);

}  // namespace hpc::nxrwrapper
