// One opened detector: what open builds from the annotator configuration and the model, and close tears down.
// The networks, detection parameters, pools and work buffers join as the detection stages arrive; until the
// networks can be built, open stops after checking the configuration and the model's "parameters.json".
#ifndef DROVAK_DETECTOR_INSTANCE_H
#define DROVAK_DETECTOR_INSTANCE_H

#include <cstdint>

#include "detection_parameters.h"

namespace drovak {

struct DetectorInstance {
  DetectorParameters parameters;
  uint64_t channels = 3;  // 1 when "inputimage_format" is exactly "GREY"
  int32_t batch_limit = 0;
  int32_t input_width = 0;
  int32_t input_height = 0;
  bool write_without_resize = false;
};

// The annotator operations (configuration text as zero-terminated JSON; null on any failure, after one line).
void* open_instance(const char* config);
void close_instance(DetectorInstance* instance);

}  // namespace drovak

#endif
