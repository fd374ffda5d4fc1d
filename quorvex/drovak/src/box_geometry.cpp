/*
 * Works on boxes whose corners are both inclusive, so each extent is a difference plus 1. Decoding
 * moves a box by its deltas; the overlap measures and the suppression loop share the same
 * intersection helper. Suppression relies on its input being sorted best first and does not look
 * at the scores itself.
 */
#include "box_geometry.h"

#include <algorithm>
#include <cmath>

namespace drovak {
namespace {

float area(const DecodedBox& b) { return (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1); }

// Intersection extents with the +1 convention; 0 when not positive.
void intersection(const DecodedBox& a, const DecodedBox& b, float* iw, float* ih) {
  *iw = std::min(a.x2, b.x2) - std::max(a.x1, b.x1) + 1;
  *ih = std::min(a.y2, b.y2) - std::max(a.y1, b.y1) + 1;
  // Clamping both extents keeps two negative ones from multiplying into a positive area when boxes
  // are apart on both axes.
  if (*iw <= 0) *iw = 0;
  if (*ih <= 0) *ih = 0;
}

}  // namespace

// Shifts the centre by a share of the size and scales the size by exp. With x1 = 0, x2 = 9, dx =
// 0.1 and dw = 0, w is 10, the centre moves from 4.5 to 5.5 and the box becomes 1 to 10.
void apply_box_deltas(DecodedBox* b, float dx, float dy, float dw, float dh) {
  const float w = b->x2 - b->x1 + 1, h = b->y2 - b->y1 + 1;
  const float cx = static_cast<float>(static_cast<double>(w - 1) * 0.5 + static_cast<double>(b->x1)) + w * dx;
  const float cy = static_cast<float>(static_cast<double>(h - 1) * 0.5 + static_cast<double>(b->y1)) + h * dy;
  const float pw = std::exp(dw) * w, ph = std::exp(dh) * h;
  b->x1 = static_cast<float>(static_cast<double>(cx) - static_cast<double>(pw - 1) * 0.5);
  b->x2 = static_cast<float>(static_cast<double>(pw - 1) * 0.5 + static_cast<double>(cx));
  b->y1 = static_cast<float>(static_cast<double>(cy) - static_cast<double>(ph - 1) * 0.5);
  b->y2 = static_cast<float>(static_cast<double>(ph - 1) * 0.5 + static_cast<double>(cy));
}

float overlap_iou(const DecodedBox& a, const DecodedBox& b) {
  float iw, ih;
  intersection(a, b, &iw, &ih);
  const float inter = iw * ih;
  return inter / (area(a) + area(b) - inter);
}

float overlap_iou_max(const DecodedBox& a, const DecodedBox& b) {
  float iw, ih;
  intersection(a, b, &iw, &ih);
  const float inter = iw * ih;
  // The smaller area gives the larger quotient, so a small box inside a big one scores 1.
  return std::max(inter / area(b), inter / area(a));
}

std::vector<int32_t> greedy_nms(const std::vector<DecodedBox>& boxes, float threshold, bool iou_max_mode) {
  std::vector<float> areas(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) areas[i] = area(boxes[i]);
  std::vector<int32_t> live;
  // Stored worst first, so the best remaining index comes off the back cheaply.
  for (size_t i = boxes.size(); i-- > 0;) live.push_back(static_cast<int32_t>(i));
  std::vector<int32_t> kept;
  while (!live.empty()) {
    const int32_t i = live.back();
    live.pop_back();
    kept.push_back(i);
    std::vector<int32_t> survivors;
    survivors.reserve(live.size());
    for (int32_t j : live) {
      bool dies = false;
      if (boxes[j].label == boxes[i].label) {
        float iw, ih;
        intersection(boxes[i], boxes[j], &iw, &ih);
        if (iw > 0 && ih > 0) {
          const float inter = iw * ih;
          const float overlap = iou_max_mode ? std::max(inter / areas[i], inter / areas[j])
                                             : inter / (areas[i] + areas[j] - inter);
          dies = overlap > threshold;
        }
      }
      // Survivors keep their order, so the back stays the best one.
      if (!dies) survivors.push_back(j);
    }
    live.swap(survivors);
  }
  return kept;
}

}  // namespace drovak
