#include "nxrwrapper/parameters/rpnproposal_base_param.h"

#include <cmath>

#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/limits.h"
#include "nxrwrapper/tensor.h"

namespace hpc::nxrwrapper {

namespace {

void setDesc(ProposalDesc* d, int32_t pre, int32_t post, int32_t minSize, float nms) {
  d->pre_nms_top_n = uint32_t(pre);
  d->post_nms_top_n = uint32_t(post);
  d->min_size = float(minSize);
  d->nms_thresh = nms;
}

bool floatType(int32_t t) { return t == kFloat32 || t == kFloat64; }

}  // namespace

RpnProposalParameterBase::RpnProposalParameterBase()
    : testDesc(new ProposalDesc()), trainDesc(new ProposalDesc()) {}

RpnProposalParameterBase::~RpnProposalParameterBase() {
  delete testDesc;
  delete trainDesc;
}

void RpnProposalParameterBase::parse(const caffe::LayerParameter& layer) {
  const caffe::RpnProposalLayerParameter& p = layer.rpn_proposal_param();
  const auto& test = p.test_desc_param();
  const auto& train = p.train_desc_param();
  pre_nms_top_n = test.rpn_pre_nms_top_n();
  post_nms_top_n = test.rpn_post_nms_top_n();
  min_size = test.rpn_min_size();
  nms_thresh = test.rpn_nms_thresh();
  setDesc(testDesc, pre_nms_top_n, post_nms_top_n, min_size, nms_thresh);
  setDesc(trainDesc, train.rpn_pre_nms_top_n(), train.rpn_post_nms_top_n(), train.rpn_min_size(),
          train.rpn_nms_thresh());
  feat_stride = p.feat_stride();
  allowed_border = p.allowed_border();
  score = p.score();
  withOutSoftmax = p.withoutsoftmax();
  bbox_reg_xy_limit = p.bbox_reg_xy_limit();
  bbox_reg_hw_temp = p.bbox_reg_hw_temp();
  bbox_reg_hw_ratio_thresh_hi = p.bbox_reg_hw_ratio_thresh_hi();
  bbox_reg_hw_ratio_thresh_lo = p.bbox_reg_hw_ratio_thresh_lo();
  anchor_scales.assign(p.anchor_scales().begin(), p.anchor_scales().end());
  anchor_ratios.assign(p.anchor_ratios().begin(), p.anchor_ratios().end());
  if (anchor_scales.empty()) anchor_scales = {4, 8, 16};
  if (anchor_ratios.empty()) anchor_ratios = {0.5f, 1.f, 2.f};
}

uint64_t RpnProposalParameterBase::plannedRows() const {
  if (bottoms.size() < 3 || tops.empty()) {
    NXR_LOG_ERR("A proposal layer needs scores, deltas and image information, and an output.\n");
    NXR_CHECK(kInvalidArguments);
  }
  const Tensor &s = *bottoms[0], &d = *bottoms[1], &info = *bottoms[2];
  const uint64_t a = anchor_ratios.size() * anchor_scales.size();
  // What the pass reads: 2A score planes, 4A delta planes covering the scores' plane, three info values.
  if (!floatType(s.dataType()) || !floatType(info.dataType()) || d.dataType() != s.dataType() ||
      s.channels() < 2 * a || d.channels() < 4 * a || d.height() < s.height() || d.width() < s.width() ||
      info.channels() < 3) {
    NXR_LOG_ERR("Proposal inputs do not hold %zu anchors' scores and deltas and the image information.\n",
                std::size_t(a));
    NXR_CHECK(kInvalidArguments);
  }
  if (post_nms_top_n >= 1) return uint64_t(post_nms_top_n);
  const uint64_t all[3] = {s.width(), s.height(), a};
  if (!saneShape(all, 3)) NXR_CHECK(kInvalidArguments);
  return all[0] * all[1] * all[2];
}

void RpnProposalParameterBase::shapeTops() const {
  const uint64_t rows = plannedRows();
  if (!saneShape(&rows, 1)) NXR_CHECK(kInvalidArguments);
  for (std::size_t i = 0; i < tops.size(); ++i)
    for (const Tensor* b : bottoms)
      if (tops[i] == b) NXR_CHECK(kInvalidArguments);  // the rows have another size than any input
  NXR_CHECK(tops[0]->setShape(1, 1, 6, rows));
  for (std::size_t i = 1; i < tops.size() && i < 3; ++i) NXR_CHECK(tops[i]->setShape(1, 1, 1, rows));
}

void RpnProposalParameterBase::inferShapes() {
  // A stride or a ratio outside these bounds gives anchors of no size or of NaN corners.
  bool ratiosOk = true;
  for (float r : anchor_ratios) ratiosOk = ratiosOk && std::isfinite(r) && r > 0.f;
  if (feat_stride < 1 || feat_stride > kMaxProposalStride || !ratiosOk ||
      anchor_ratios.size() * anchor_scales.size() > kMaxProposalAnchors) {
    NXR_LOG_ERR("Proposal anchors need a stride in 1..%d, positive ratios and at most %zu anchors.\n",
                kMaxProposalStride, kMaxProposalAnchors);
    NXR_CHECK(kInvalidArguments);
  }
  shapeTops();
  anchors = nk_proposal_anchors(feat_stride, anchor_ratios, anchor_scales, roundsAnchors());
}

ProposalSettings RpnProposalParameterBase::settings() const {
  ProposalSettings s;
  s.featStride = feat_stride;
  s.score = score;
  s.withoutSoftmax = withOutSoftmax;
  s.preNmsTopN = pre_nms_top_n;
  s.postNmsTopN = post_nms_top_n;
  s.minSize = min_size;
  s.nmsThresh = nms_thresh;
  s.decoding.clamped = !roundsAnchors();
  s.decoding.xyLimit = bbox_reg_xy_limit;
  s.decoding.hwTemp = bbox_reg_hw_temp;
  s.decoding.hwHi = bbox_reg_hw_ratio_thresh_hi;
  s.decoding.hwLo = bbox_reg_hw_ratio_thresh_lo;
  return s;
}

void RpnProposalVyraNet2ParameterX86_ARM::inferShapes() {
  if (tops.size() != 1 && tops.size() != 3) {
    NXR_LOG_ERR("Size of top blobs should be 1(rois) or 3(rois, scores, anchor_ids)\n");
    NXR_CHECK(kInvalidArguments);
  }
  RpnProposalParameterBase::inferShapes();
}

}  // namespace hpc::nxrwrapper
