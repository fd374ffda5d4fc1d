// The hand-set proposal network: "warmer and more compact than the surroundings" evidence for three anchor
// sizes (24, 36 and 48 px) on 8-bit grey thermal input (one channel, values 0 .. 255, mean 0, std 1).
//   cells    = 4 x 4 cell means of the input (average pooling, stride 4)
//   evidence = per anchor: gain x (mean of the cells the anchor covers - mean of a ring of cells around it) + bias
//   score    = sigmoid(evidence)         (1 x 3 x h x w, one channel per anchor, all classes in one)
//   bbox     = zero box deltas           (1 x 12 x h x w; the anchors are the boxes)
// A face-warm blob (about 165 grey levels over the background) that fills an anchor scores near 1; flat
// background, a thin warm bar, a small hot cup and blobs far larger or smaller than the anchor score near 0.
#ifndef MKMODEL_WARM_BLOB_NET_H
#define MKMODEL_WARM_BLOB_NET_H

#include <array>
#include <string>
#include <vector>

#include "wire.h"

namespace mkmodel {

struct WarmBlobNet {
  static constexpr int kStride = 4;
  static constexpr int kAnchors = 3;
  static constexpr int kKernel = 18;  // cells; covers the largest anchor with its ring
  static constexpr int kPad = 9;
  static constexpr float kGain = 0.1f;
  static constexpr float kBias = -9.0f;

  // Anchor boxes {x1, y1, x2, y2} around grid position (0, 0), in input pixels.
  static std::array<std::array<float, 4>, kAnchors> anchors();
  // Description in text form, for an input of the given size.
  static std::string description(int height, int width, const std::string& score_type = "Sigmoid");
  // Weights in description order (cells, evidence, score, bbox).
  static std::vector<LayerWeights> weights();
};

}  // namespace mkmodel

#endif
