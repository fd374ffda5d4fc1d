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
// The facade's record of a pipeline target, its box shifted by (dx, dy).
vistra_target_t target_of(const Quorvex::Diviz::detect_result_t& t, int32_t dx = 0, int32_t dy = 0);
// Classes 1 to 5 map to their labels, anything else to -1.
uint32_t label_of_class(int32_t target_class);
// The facade's targets as a pipeline target list (width = right - left, height = bottom - top).
devod_detect_result_list_t* targets_to_list(const vistra_target_t* targets, int32_t count);
void append_targets(const vistra_target_t* targets, int32_t count, devod_detect_result_list_t* out);
// Ended tracks appended to the pipeline's list: track id and the label of the class.
void append_ended(const vistra_track_end_t* ended, int32_t count,
                  Quorvex::DB::vector<Quorvex::Diviz::ended_track_t>* out);
// A malloc'd copy of a list's values (null for an empty list); false when it cannot be made.
bool copy_values(const float* values, uint32_t count, float** out);
// The matcher's results as malloc'd (first id, second id) pairs, -1 on a side whose label is not the face
// label (first) or `second_label` (second); null for none. False when the array cannot be made.
bool pairs_of(const devod_matcher_result_list_t& results, uint32_t second_label, int32_t** out);

}  // namespace vistra

#endif
