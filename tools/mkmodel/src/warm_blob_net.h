// The hand-set proposal network: "warmer and more compact than the surroundings" evidence for three anchor
// sizes (24, 36 and 48 px) on 8-bit grey thermal input (one channel, values 0 .. 255, mean 0, std 1).
//   cells    = 4 x 4 cell means of the input (average pooling, stride 4)
//   evidence = per anchor: gain x (mean of the cells the anchor covers - mean of a ring of cells around it) + bias
//   score    = sigmoid(evidence)         (1 x A x h x w, one channel per anchor, all classes in one)
//   bbox     = zero box deltas           (1 x 4A x h x w; the anchors are the boxes)
// A face-warm blob (about 165 grey levels over the background) that fills an anchor scores near 1; flat
// background, a thin warm bar, a small hot cup and blobs far larger or smaller than the anchor score near 0.
//
// Options of the two-stage variants:
// - warmth: a map the detection network reads, from the same cells:
//     warmth = the cell - mean of the 17 x 17 cells around it (1 x 1 x h x w): how much warmer a cell is than
//              its surroundings
// - bar anchor: a fourth anchor, 112 x 12 px, with the same centre-minus-ring evidence (its own kernel), so
//   that a long thin warm bar is proposed as a whole; square blobs do not fill it and score near 0.
#ifndef MKMODEL_WARM_BLOB_NET_H
#define MKMODEL_WARM_BLOB_NET_H

#include <array>
#include <string>
#include <vector>

#include "wire.h"

namespace mkmodel {

struct WarmBlobOptions {
  bool warmth = false;
  bool bar_anchor = false;
};

struct WarmBlobNet {
  using Options = WarmBlobOptions;

  static constexpr int kStride = 4;
  static constexpr int kAnchors = 3;  // square anchors
  static constexpr int kKernel = 18;  // cells; covers the largest anchor with its ring
  static constexpr int kPad = 9;
  static constexpr float kGain = 0.1f;
  static constexpr float kBias = -9.0f;
  static constexpr int kSurround = 17;  // cells, odd
  // The bar anchor: centre 28 x 3 cells, ring 1, in a 32 x 6 kernel (output map as large as the square one's).
  static constexpr int kBarCentreW = 28, kBarCentreH = 3, kBarRing = 1, kBarKernelW = 32, kBarKernelH = 6;
  static constexpr float kBarGain = 0.25f;

  // Anchor boxes {x1, y1, x2, y2} around grid position (0, 0), in input pixels (the bar anchor last).
  static std::vector<std::array<float, 4>> anchors(bool bar_anchor = false);
  // Description in text form, for an input of the given size.
  static std::string description(int height, int width, const std::string& score_type = "Sigmoid",
                                 Options options = {});
  // Weights in description order.
  static std::vector<LayerWeights> weights(Options options = {});
};

}  // namespace mkmodel

#endif
