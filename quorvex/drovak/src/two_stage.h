// Two-network detection: the rpn network proposes regions and exposes its feature map ("shared_rpn_layer"),
// the det network classifies and refines the proposals from that map. Boxes come out in network-input
// coordinates with the ratios (frame pixels per input pixel) that map them back, as from the single network.
#ifndef DROVAK_TWO_STAGE_H
#define DROVAK_TWO_STAGE_H

#include <cstdint>
#include <vector>

#include "box_geometry.h"
#include "detection_parameters.h"
#include "neural_network.h"
#include "quorvex_frame.h"

namespace drovak {

struct DetectorInstance;

// The highest value above 0.0 of row[0 .. n) other than row[skipped] (the first of equal maxima); -1 when no
// value exceeds 0.0.
int32_t argmax_except(const float* row, int32_t n, int32_t skipped);

// Proposal rows {0, x1, y1, x2, y2} (5 floats each) of decoded boxes in candidate order: suppression at
// "rpn_nms" (IoU), then a size test (more than 8 pixels each way); failing boxes still suppress but are not
// written and do not count toward the keep limit "rpn_aft_topk".
std::vector<float> proposal_rows(const std::vector<DecodedBox>& boxes, const DetectorParameters& p);

// One call's det outputs as host floats: `rows` rois, each with a bbox row and a score row of `classes`
// scores (class 0 background).
struct SecondStageRows {
  const float* bbox = nullptr;
  uint64_t bbox_row = 0;  // values per roi, at least 8 (4 .. 7 are the deltas)
  const float* score = nullptr;
  uint64_t score_row = 0;
  uint64_t classes = 0;
  uint64_t rows = 0;
};
// Refines the rois (5 floats per row) in place by the deltas and "det_stds", keeps the best class of each
// above "det_thres" (an equal score is kept) after suppression by overlap_iou_max above "det_nms" among rois
// of the same batch index, and lists them per image best first (equal scores: lower roi first). Rois without
// a foreground score above 0 are skipped; may add default class entries to the parameters.
std::vector<std::vector<DetectionBox>> decode_rows(float* rois, const SecondStageRows& o, DetectorParameters* p,
                                                   size_t images);

// The rois tensor "boxes" of the rpn network's latest run: rows {0, x1, y1, x2, y2} of the proposals that
// survive suppression and are larger than 8 pixels each way, at most "rpn_aft_topk" of them. Empty when
// there are no candidates, no row is written, or the tensor cannot be had.
Tensor generate_proposals(DetectorInstance* instance, int32_t width, int32_t height);

// The det network's latest outputs read against the instance's rois: one list per image of the kept,
// refined boxes, best first.
std::vector<std::vector<DetectionBox>> decode_second_stage(DetectorInstance* instance, size_t images);

// Appends the frame's boxes at the scale pair to `list` and writes both ratios.
void detect_two_stage(DetectorInstance* instance, const quorvex_frame_t* frame, size_t scale_index,
                      float* ratio_y, float* ratio_x, std::vector<DetectionBox>* list);

}  // namespace drovak

#endif
