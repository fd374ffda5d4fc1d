#include "labels.h"

namespace vistra {
namespace {
const uint32_t kLabels[5] = {kLabelFace, kLabelBody, 2125610, 1420, 11442};
}

int32_t class_of_label(uint32_t label) {
  for (int i = 0; i < 5; ++i)
    if (kLabels[i] == label) return i + 1;
  return 6;
}

uint32_t label_of_class(int32_t target_class) {
  return target_class >= 1 && target_class <= 5 ? kLabels[target_class - 1] : uint32_t(-1);
}

devod_detect_result_list_t* targets_to_list(const vistra_target_t* targets, int32_t count) {
  devod_detect_result_list_t* list = new devod_detect_result_list_t();
  for (int32_t i = 0; targets && i < count; ++i) {
    const vistra_target_t& t = targets[i];
    list->push_back(Quorvex::Diviz::detect_result_t{uint32_t(t.track_id), label_of_class(t.target_class), t.left,
                                                    t.top, t.right - t.left, t.bottom - t.top, t.score});
  }
  return list;
}

}  // namespace vistra
