// The filter stage: boxes of high confidence pass, boxes of middling confidence are re-checked by the
// "filter" network on grown crops (one batch per call) and kept only when it confirms them.
#ifndef DROVAK_FILTER_STAGE_H
#define DROVAK_FILTER_STAGE_H

#include <vector>

#include "box_geometry.h"
#include "quorvex_frame.h"

namespace drovak {

struct DetectorInstance;

enum class FilterRoute { Keep, Check, Drop };
// s > high (and s <= 1) passes; high >= s > low goes to the network; anything else is dropped.
FilterRoute filter_route(float score, float high, float low);

// The grown crop {x1, y1, x2 - x1, y2 - y1} of a box in a W x H frame; false when it degenerates.
bool filter_crop_rect(const DetectionBox& box, int32_t frame_w, int32_t frame_h, quorvex_rect_t* rect);
// A frame region sharing the pixels, or null.
quorvex_frame_t* crop_for_filter(const DetectionBox& box, const quorvex_frame_t* frame);

// A confirmed candidate: confidence p with filter threshold < p < 1.
bool filter_confirms(float confidence, float filter_threshold);

// One output list per input list: the directly kept boxes in input order, then the confirmed candidates.
std::vector<std::vector<DetectionBox>> filter_boxes(DetectorInstance* instance,
                                                    const std::vector<std::vector<DetectionBox>>& lists,
                                                    const std::vector<const quorvex_frame_t*>& frames);

}  // namespace drovak

#endif
