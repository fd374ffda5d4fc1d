// Detection output: the descriptor of the decoding and suppression settings.
#pragma once

#include <cstdint>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct NkDetectionOutputDesc {
  uint64_t numClasses = 0;
  uint64_t backgroundLabelId = 0;
  float nmsThreshold = 0.f;
  int64_t topK = 0;
  int64_t keepTopK = 0;
  float confidenceThreshold = 0.f;
};

// Detections the output holds room for, of kDetectionValues values each.
constexpr uint64_t kDetectionRows = 64;
constexpr uint64_t kDetectionValues = 7;

// 7 for a null pointer, 11 when memory runs out.
int32_t nk_detectionoutput_desc_create(NkDetectionOutputDesc** out, uint64_t numClasses, uint64_t backgroundLabelId,
                                       float nmsThreshold, int64_t topK, int64_t keepTopK,
                                       float confidenceThreshold);
int32_t nk_detectionoutput_desc_release(NkDetectionOutputDesc* d);
int32_t nk_detectionoutput_desc_set(NkDetectionOutputDesc* d, uint64_t numClasses, uint64_t backgroundLabelId,
                                    float nmsThreshold, int64_t topK, int64_t keepTopK, float confidenceThreshold);

// Checks the settings a run needs: classes, top_k and keep_top_k not 0, both thresholds above 0. 7 otherwise.
int32_t nk_detectionoutput_check(const NkDetectionOutputDesc* d);

// Decodes `images` x `priors` box offsets (centre-size, variances from the prior rows) against the priors
// (2 rows of priors x 4), keeps the candidates of each class above the confidence threshold, suppresses
// overlaps and writes up to `rows` detections {image, class, score, xmin, ymin, xmax, ymax} into out; rows
// left over are zeroed, so a row with score 0 is no detection. A background_label_id outside the classes
// (-1) makes every class foreground. *found receives the number kept, which may exceed `rows`.
// 7 for a null pointer, 1 for an element type other than 32- or 64-bit float, 11 when memory runs out.
int32_t nk_detectionoutput_forward(const NkDetectionOutputDesc* d, uint64_t images, uint64_t priors,
                                   int32_t dataType, const void* offsets, const void* scores,
                                   const void* priorRows, uint64_t rows, void* out, uint64_t* found);

}  // namespace hpc::nxrwrapper
