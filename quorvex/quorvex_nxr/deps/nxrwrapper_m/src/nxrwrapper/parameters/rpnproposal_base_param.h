// Parameter objects of "RpnProposal" and "RpnProposal_VyraNet2" (rpn_proposal_param): anchor table, objectness
// threshold, the test limits the forward pass uses and, for the second type, the decoding bounds.
#pragma once

#include <cstdint>
#include <vector>

#include "nxrwrapper/kernels/nk_proposal.h"
#include "nxrwrapper/layerparameter.h"

namespace hpc::nxrwrapper {

// Anchor lists longer than this, or a feature stride beyond kMaxProposalStride, are refused at build.
constexpr std::size_t kMaxProposalAnchors = 1024;
constexpr int32_t kMaxProposalStride = 1 << 16;

class RpnProposalParameterBase : public LayerParameter {
 public:
  RpnProposalParameterBase();
  ~RpnProposalParameterBase() override;

  void parse(const caffe::LayerParameter& layer) override;
  // Shapes the tops for the planned row count and builds the anchor table.
  void inferShapes() override;
  // Rows the prepared output holds: post_nms_top_n, or every anchor position when that is below 1 (the
  // pass then keeps every survivor). check_error 7 when the inputs cannot hold what the pass reads: fewer
  // than three bottoms, scores under 2A or deltas under 4A channels, deltas smaller than the scores' plane,
  // image information under three channels, or types other than 32/64-bit float.
  uint64_t plannedRows() const;
  // Sets the tops to the planned rows (output 0 of six columns, outputs 1 and 2 of one).
  void shapeTops() const;
  ProposalSettings settings() const;
  virtual bool roundsAnchors() const { return true; }

  int32_t feat_stride = 16, allowed_border = 0;
  float score = 0.f;
  bool withOutSoftmax = false;
  std::vector<ProposalBox> anchors;
  std::vector<int32_t> anchor_scales;
  std::vector<float> anchor_ratios;
  float bbox_reg_xy_limit = 5.f, bbox_reg_hw_temp = 1.f;
  float bbox_reg_hw_ratio_thresh_hi = 5.f, bbox_reg_hw_ratio_thresh_lo = 0.2f;
  ProposalDesc* testDesc = nullptr;
  ProposalDesc* trainDesc = nullptr;
  int32_t pre_nms_top_n = 6000, post_nms_top_n = 300, min_size = 16;
  float nms_thresh = 0.7f;
};

class RpnProposalParameterX86_ARM : public RpnProposalParameterBase {};

class RpnProposalVyraNet2ParameterX86_ARM : public RpnProposalParameterBase {
 public:
  // One output (boxes) or three (boxes, scores, anchor numbers); any other count is check_error 7.
  void inferShapes() override;
  bool roundsAnchors() const override { return false; }
};

}  // namespace hpc::nxrwrapper
