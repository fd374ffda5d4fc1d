// Region proposals: anchors placed at every feature-map position, thresholded on their objectness, decoded,
// clipped, size-filtered, cut to the best, greedily suppressed and capped. 32-bit float; image 0 only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

struct ProposalDesc {
  uint32_t pre_nms_top_n = 0;
  uint32_t post_nms_top_n = 0;
  float min_size = 0.f;
  float nms_thresh = 0.f;
};

using ProposalBox = std::array<float, 4>;  // x1, y1, x2, y2

// The anchors of a base box of `featStride` pixels, ratio outer and scale inner; corners rounded half away
// from zero when `rounded`.
std::vector<ProposalBox> nk_proposal_anchors(int32_t featStride, const std::vector<float>& ratios,
                                             const std::vector<int32_t>& scales, bool rounded);

// Box decoding of both proposal types: the plain form, or clamped centre shifts and size factors.
struct ProposalDecoding {
  bool clamped = false;
  float xyLimit = 5.f, hwTemp = 1.f, hwHi = 5.f, hwLo = 0.2f;
};

struct ProposalSettings {
  int32_t featStride = 16;
  float score = 0.f;
  bool withoutSoftmax = false;
  int32_t preNmsTopN = 0, postNmsTopN = 0, minSize = 0;
  float nmsThresh = 0.f;
  ProposalDecoding decoding;
};

struct ProposalResult {
  std::vector<ProposalBox> boxes;
  std::vector<float> scores;
  std::vector<int32_t> anchors;  // anchor number of every kept box
};

// IoU with the +1 pixel convention; 0 for disjoint boxes or a non-positive union.
float nk_proposal_iou(const ProposalBox& a, const ProposalBox& b);

// scores (N, 2A, H, W): background in channel a, foreground in A + a; deltas (N, 4A, H1, W1) read at the
// scores' row and column; info: image height, width and scale at the first position of channels 0..2.
// Status 0 success; 1 (nothing computed) when the logit threshold is 0 or 1, which has no finite logit; 7
// inputs too small for what is read (an empty info, fewer than 2A score or 4A delta planes, deltas smaller
// than the scores' plane, an empty batch); 3 an input that should hold data has none.
int32_t nk_proposal_run(const ProposalSettings& s, const std::vector<ProposalBox>& anchors,
                        const TensorDesc& scores, const float* sc, const TensorDesc& deltas, const float* dl,
                        const TensorDesc& info, const float* im, ProposalResult* out);

}  // namespace hpc::nxrwrapper
