// Target classes of the facade and the pipeline's labels, and conversions of target records.
#ifndef VISTRA_LABELS_H
#define VISTRA_LABELS_H

#include <stdint.h>

#include "api/devod_api_c.h"
#include "vistra.h"

namespace vistra {

constexpr uint32_t kLabelFace = 37017;
constexpr uint32_t kLabelBody = 221488;

int32_t class_of_label(uint32_t label);
// Classes 1 to 5 map to their labels, anything else to -1.
uint32_t label_of_class(int32_t target_class);
// The facade's targets as a pipeline target list (width = right - left, height = bottom - top).
devod_detect_result_list_t* targets_to_list(const vistra_target_t* targets, int32_t count);

}  // namespace vistra

#endif
