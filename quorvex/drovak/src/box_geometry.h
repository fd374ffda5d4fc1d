// Box geometry shared by the detection stages: anchor-relative delta application, the two overlap measures
// (with the +1 pixel convention) and greedy suppression; and the detection record the stages hand on.
#ifndef DROVAK_BOX_GEOMETRY_H
#define DROVAK_BOX_GEOMETRY_H

#include <cstdint>
#include <vector>

namespace drovak {

struct DecodedBox {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  float score = 0;
  float label = 0;
};

struct DetectionBox {
  int32_t id = 0;
  int32_t label = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  float score = 0;
  int32_t actionness_index = 0;
};

void apply_box_deltas(DecodedBox* box, float dx, float dy, float dw, float dh);
float overlap_iou(const DecodedBox& a, const DecodedBox& b);
float overlap_iou_max(const DecodedBox& a, const DecodedBox& b);
// Boxes best first; the kept indices in keeping order. Only boxes of equal label suppress each other, and only
// an overlap above the threshold does.
std::vector<int32_t> greedy_nms(const std::vector<DecodedBox>& boxes, float threshold, bool iou_max_mode);

}  // namespace drovak

#endif
