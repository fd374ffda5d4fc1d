#include "nxrwrapper/kernels/nk_detectionoutput.h"

#include <new>

#include "nxrwrapper/common.h"

namespace hpc::nxrwrapper {

int32_t nk_detectionoutput_desc_create(NkDetectionOutputDesc** out, uint64_t numClasses, uint64_t backgroundLabelId,
                                       float nmsThreshold, int64_t topK, int64_t keepTopK,
                                       float confidenceThreshold) {
  if (!out) return kInvalidArguments;
  auto* d = new (std::nothrow) NkDetectionOutputDesc();
  if (!d) return kAllocationFailed;
  *d = {numClasses, backgroundLabelId, nmsThreshold, topK, keepTopK, confidenceThreshold};
  *out = d;
  return kSuccess;
}

int32_t nk_detectionoutput_desc_release(NkDetectionOutputDesc* d) {
  delete d;
  return kSuccess;
}

int32_t nk_detectionoutput_desc_set(NkDetectionOutputDesc* d, uint64_t numClasses, uint64_t backgroundLabelId,
                                    float nmsThreshold, int64_t topK, int64_t keepTopK, float confidenceThreshold) {
  if (!d) return kInvalidArguments;
  *d = {numClasses, backgroundLabelId, nmsThreshold, topK, keepTopK, confidenceThreshold};
  return kSuccess;
}

}  // namespace hpc::nxrwrapper
