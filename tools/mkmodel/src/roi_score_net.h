// The hand-set detection network of the two-stage variants: is every part of a proposal warmer than its
// surroundings? It reads the proposal network's coolness map ("shared_rpn_layer": surround mean - cell, per
// 4 x 4 cell).
//   pooled = ROI max pooling of each proposal into 4 x 4 bins (spatial scale 1/4: cells per input pixel), so
//            each bin holds the coolness of its least warm cell
//   logits = +-(gain x (margin - mean of the 16 bins) + bias)
//   score  = softmax of the two logits (N x 2): value 0 background, value 1 the blob class
//   bbox   = eight zero values per proposal (N x 8; values 4 .. 7 are the refinement deltas)
// A face-warm blob under its whole proposal scores near 1; flat background near 0; a thin warm bar or a small
// hot cup leaves most bins no warmer than their surroundings and scores low.
#ifndef MKMODEL_ROI_SCORE_NET_H
#define MKMODEL_ROI_SCORE_NET_H

#include <string>
#include <vector>

#include "wire.h"

namespace mkmodel {

struct RoiScoreNet {
  static constexpr int kPooled = 4;
  static constexpr int kBoxValues = 8;
  static constexpr float kGain = 0.1f;
  static constexpr float kMargin = -30.0f;  // grey levels: the mean bin must be this much warmer than around it

  // Description for a feature map of the given cells and up to `rois` proposals.
  static std::string description(int feature_height, int feature_width, int rois);
  static std::vector<LayerWeights> weights();
};

}  // namespace mkmodel

#endif
