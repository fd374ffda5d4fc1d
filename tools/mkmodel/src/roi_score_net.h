// The hand-set detection network of the two-stage variants: is a proposal warmer than its surroundings
// throughout? It reads the proposal network's warmth map ("shared_rpn_layer": cell - surround mean, per
// 4 x 4 cell).
//   pooled = ROI max pooling of each proposal into 4 x 4 bins (spatial scale 1/4: cells per input pixel):
//            the warmth of the warmest cell of each bin
//   votes  = tanh((pooled - threshold) / softness): about +1 for a warm bin, -1 for one that is not
//   logits = +-(gain x (mean of the 16 votes - quorum))
//   score  = softmax of the two logits (N x 2): value 0 background, value 1 the blob class
//   bbox   = eight zero values per proposal (N x 8; values 4 .. 7 are the refinement deltas)
// A face-warm blob under its whole proposal warms every bin and scores near 1; flat background scores near 0,
// and so does a face-sized proposal over a thin bar, a small hot cup or the edge of a face, which warm only
// some of its bins.
#ifndef MKMODEL_ROI_SCORE_NET_H
#define MKMODEL_ROI_SCORE_NET_H

#include <string>
#include <vector>

#include "wire.h"

namespace mkmodel {

struct RoiScoreNet {
  static constexpr int kPooled = 4;
  static constexpr int kBoxValues = 8;
  static constexpr float kThreshold = 30.0f;  // grey levels above the surroundings
  static constexpr float kSoftness = 15.0f;
  static constexpr float kQuorum = 0.5f;  // mean vote: three quarters of the bins warm
  static constexpr float kGain = 6.0f;

  // Description for a feature map of the given cells and up to `rois` proposals.
  static std::string description(int feature_height, int feature_width, int rois);
  static std::vector<LayerWeights> weights();
};

}  // namespace mkmodel

#endif
