// Detection output: the descriptor of the decoding and suppression settings.
#pragma once

#include <cstdint>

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

}  // namespace hpc::nxrwrapper
