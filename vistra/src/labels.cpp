/*
 * Converts SDK detections and matches to the facade's plain structs and arrays, and targets and
 * ended tracks back to SDK records. Both directions use one label table. The arrays come from
 * malloc, so their receiver must release them with free.
 */
#include "labels.h"

#include <stdlib.h>
#include <string.h>

namespace vistra {
namespace {
// A label's class is its position plus one, so reordering the entries renumbers the classes.
const uint32_t kLabels[5] = {kLabelFace, kLabelBody, 2125610, 1420, 11442};
}

int32_t class_of_label(uint32_t label) {
  for (int i = 0; i < 5; ++i)
    if (kLabels[i] == label) return i + 1;
  // Unlisted labels share class 6, which label_of_class turns into 0xFFFFFFFF: a round trip loses
  // them.
  return 6;
}

vistra_target_t target_of(const Quorvex::Diviz::detect_result_t& t, int32_t dx, int32_t dy) {
  // The offset moves both corners: left 10, width 20 and dx 5 give 15 to 35.
  return vistra_target_t{class_of_label(t.label), int32_t(t.id), t.left + dx, t.top + dy, t.left + t.width + dx,
                         t.top + t.height + dy, t.confidence};
}

uint32_t label_of_class(int32_t target_class) {
  return target_class >= 1 && target_class <= 5 ? kLabels[target_class - 1] : uint32_t(-1);
}

devod_detect_result_list_t* targets_to_list(const vistra_target_t* targets, int32_t count) {
  devod_detect_result_list_t* list = new devod_detect_result_list_t();
  append_targets(targets, count, list);
  return list;
}

void append_targets(const vistra_target_t* targets, int32_t count, devod_detect_result_list_t* out) {
  for (int32_t i = 0; targets && i < count; ++i) {
    const vistra_target_t& t = targets[i];
    out->push_back(Quorvex::Diviz::detect_result_t{uint32_t(t.track_id), label_of_class(t.target_class), t.left,
                                                   t.top, t.right - t.left, t.bottom - t.top, t.score});
  }
}

void append_ended(const vistra_track_end_t* ended, int32_t count,
                  Quorvex::DB::vector<Quorvex::Diviz::ended_track_t>* out) {
  for (int32_t i = 0; ended && i < count; ++i)
    out->push_back(Quorvex::Diviz::ended_track_t{uint32_t(ended[i].track_id), label_of_class(ended[i].target_class)});
}

bool copy_values(const float* values, uint32_t count, float** out) {
  *out = nullptr;
  // Empty input succeeds with a null array, so only the return value tells it from a failed
  // allocation.
  if (count == 0) return true;
  *out = static_cast<float*>(malloc(sizeof(float) * count));
  if (!*out) return false;
  memcpy(*out, values, sizeof(float) * count);
  return true;
}

bool pairs_of(const devod_matcher_result_list_t& results, uint32_t second_label, int32_t** out) {
  *out = nullptr;
  if (results.count == 0) return true;
  *out = static_cast<int32_t*>(malloc(sizeof(int32_t) * 2 * results.count));
  if (!*out) return false;
  for (uint32_t i = 0; i < results.count; ++i) {
    // A side with another label becomes -1 but the pair stays, so pair i still belongs to result
    // i.
    const Quorvex::Diviz::matcher_result_t& m = results[i];
    (*out)[2 * i] = m.label_a == kLabelFace ? int32_t(m.id_a) : -1;
    (*out)[2 * i + 1] = m.label_b == second_label ? int32_t(m.id_b) : -1;
  }
  return true;
}

}  // namespace vistra
