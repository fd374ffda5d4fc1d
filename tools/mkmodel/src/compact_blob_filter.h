// The hand-set filter network: does a 48 x 48 grey crop (image top-left, the rest padded with 0) hold a warm,
// compact blob in its middle? Grown crops of faces do; crops of a thin warm bar, squeezed into a few rows at
// the top, do not.
//   cells  = 8 x 8 cell means (average pooling, stride 8): a 6 x 6 grid
//   logits = +-(gain x (mean of the middle 2 x 2 cells - mean of the 20 border cells) + bias)
//   score  = softmax of the two logits: value 1 is the confidence (N x 2)
#ifndef MKMODEL_COMPACT_BLOB_FILTER_H
#define MKMODEL_COMPACT_BLOB_FILTER_H

#include <string>
#include <vector>

#include "wire.h"

namespace mkmodel {

struct CompactBlobFilter {
  static constexpr int kSide = 48;
  static constexpr int kCell = 8;
  static constexpr float kGain = 0.05f;
  static constexpr float kBias = -4.0f;

  static std::string description(int batch);
  static std::vector<LayerWeights> weights();
};

}  // namespace mkmodel

#endif
