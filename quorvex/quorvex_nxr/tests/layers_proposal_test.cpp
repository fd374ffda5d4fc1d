// RpnProposal and RpnProposal_VyraNet2 on hand-made score maps: the anchor table, threshold, decoding,
// clipping, size filter, cuts, suppression and cap; a proposal feeding a region layer through the graph.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_proposal.h"

using hpc::nxrwrapper::nk_proposal_anchors;
using hpc::nxrwrapper::ProposalBox;
using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

using Configure = std::function<void(caffe::RpnProposalLayerParameter*)>;

// Scores (1, 2, 2, 2), deltas (1, 4, 2, 2), image information (1, 3, 1, 1); one anchor (ratio 1, scale 1,
// stride 16), which is (1, 1, 16, 16) at position (0, 0) and moves by 16 pixels per column and row.
caffe::NetParameter proposalNet(const std::string& type, const Configure& configure, int tops = 1) {
  // The inputs are declared in the order the layer takes its bottoms: scores, deltas, image
  // information.
  caffe::NetParameter net;
  addInput(&net, "scores", 1, 2, 2, 2);
  addInput(&net, "deltas", 1, 4, 2, 2);
  addInput(&net, "info", 1, 3, 1, 1);
  std::vector<std::string> t = {"rois"};
  if (tops == 3) t = {"rois", "kept_scores", "anchor_ids"};
  if (tops == 2) t = {"rois", "kept_scores"};
  auto* p = addLayer(&net, "prop", type, {"scores", "deltas", "info"}, t)->mutable_rpn_proposal_param();
  p->add_anchor_ratios(1.f);
  p->add_anchor_scales(1);
  // Decoded boxes with zero deltas are 17 pixels wide, just above this minimum, so the size filter
  // lets them through until a test raises it.
  p->mutable_test_desc_param()->set_rpn_min_size(16);
  p->set_score(0.5f);
  // Runs last so that a test can override any setting made above; a null function keeps them all.
  if (configure) configure(p);
  return net;
}

// Default values for proposalNet, in row order over positions (0, 0), (0, 1), (1, 0), (1, 1). The
// 16 deltas are four planes of four: dx from index 0, dy from 4, dw from 8 and dh from 12. The
// image information is height, width and scale. At the threshold of 0.5 the third position, with
// 0.3, drops out.
struct Inputs {
  std::vector<float> bg = {0, 0, 0, 0}, fg = {0.9f, 0.8f, 0.3f, 0.95f};
  std::vector<float> deltas = std::vector<float>(16, 0.f);
  std::vector<float> info = {100, 100, 1};
};

// The two scores of the single anchor lie in separate planes, background first, so the foreground
// values are appended after all the background ones.
void feed(LayerRunner* r, const Inputs& in) {
  std::vector<float> scores = in.bg;
  scores.insert(scores.end(), in.fg.begin(), in.fg.end());
  r->setInput("scores", scores);
  r->setInput("deltas", in.deltas);
  r->setInput("info", in.info);
}

using Rows = std::vector<std::vector<float>>;

// Cuts the flat blob into rows of the given width. An empty blob gives no rows, and a tail shorter
// than one row is left out, so callers check the blob's shape as well.
Rows rowsOf(const LayerRunner& r, const std::string& blob, std::size_t columns) {
  const auto v = r.blob(blob);
  Rows rows;
  for (std::size_t i = 0; i + columns <= v.size(); i += columns) rows.emplace_back(v.begin() + i, v.begin() + i + columns);
  return rows;
}

}  // namespace

TEST(ProposalAnchors, DefaultTablesRoundedAndUnrounded) {
  // The table runs through the ratios outside and the scales inside, so entry 4 is ratio 1 with
  // scale 8. For ratio 0.5 the width is sqrt(256 / 0.5), rounded to 23, and the height 23 * 0.5,
  // rounded to 12; scale 4 makes that 92 x 48 about the centre 8.
  const std::vector<ProposalBox> rounded = {{-38, -16, 54, 32},   {-84, -40, 100, 56},   {-176, -88, 192, 104},
                                            {-24, -24, 40, 40},   {-56, -56, 72, 72},    {-120, -120, 136, 136},
                                            {-14, -36, 30, 52},   {-36, -80, 52, 96},    {-80, -168, 96, 184}};
  EXPECT_EQ(nk_proposal_anchors(16, {0.5f, 1.f, 2.f}, {4, 8, 16}, true), rounded);
  // Without the final rounding the corners keep their halves: 92 wide about 8 gives 8 - 45.5 =
  // -37.5 and 53.5, where the rounded table has -38 and 54. The sides of 23 and 12 are still
  // rounded before scaling. Halves are exact in binary, so the boxes can be compared for equality.
  const auto plain = nk_proposal_anchors(16, {0.5f, 1.f, 2.f}, {4, 8, 16}, false);
  ASSERT_EQ(plain.size(), 9u);
  EXPECT_EQ(plain[0], (ProposalBox{-37.5f, -15.5f, 53.5f, 31.5f}));
  EXPECT_EQ(plain[4], (ProposalBox{-55.5f, -55.5f, 71.5f, 71.5f}));
  EXPECT_EQ(plain[8], (ProposalBox{-79.5f, -167.5f, 95.5f, 183.5f}));
}

TEST(RpnProposalLayer, ThresholdDecodeClipFilterCutSuppressAndCap) {
  struct Case {
    const char* what;
    Configure configure;
    std::function<void(Inputs*)> input;
    Rows want;
  };
  // Decoding adds no -1: zero deltas give (x1, y1, x1 + w, y1 + h), boxes 17 pixels wide.
  const Rows all = {{0, 17, 17, 33, 33, 0.95f}, {0, 1, 1, 17, 17, 0.9f}, {0, 17, 1, 33, 17, 0.8f}};
  // Columns are image number, x1, y1, x2, y2 and score. Box sizes count both end pixels, so an
  // unshifted box covers 17 * 17 = 289. The shifted box spans x 9 to 25 and its neighbour 17 to
  // 33: they share 9 columns and 17 rows, 153 pixels, of 289 + 289 - 153 = 425, an overlap of
  // 0.36. With an image 20 wide, the boxes starting at x 17 become narrower than the minimum of 16
  // and drop out.
  const Case cases[] = {
      {"three pass, best score first", nullptr, nullptr, all},
      {"post cut to two", [](auto* p) { p->mutable_test_desc_param()->set_rpn_post_nms_top_n(2); }, nullptr,
       {all[0], all[1]}},
      {"pre cut to one", [](auto* p) { p->mutable_test_desc_param()->set_rpn_pre_nms_top_n(1); }, nullptr, {all[0]}},
      {"no cuts below 1", [](auto* p) {
         // Zero means no limit here, not zero rows, for both cuts.
         p->mutable_test_desc_param()->set_rpn_pre_nms_top_n(0);
         p->mutable_test_desc_param()->set_rpn_post_nms_top_n(0);
       }, nullptr, all},
      {"size filter removes every box", [](auto* p) { p->mutable_test_desc_param()->set_rpn_min_size(18); },
       nullptr, {}},
      {"size filter scales with the image scale", nullptr, [](Inputs* in) { in->info[2] = 1.125f; }, {}},
      {"clipped to the image", nullptr, [](Inputs* in) { in->info = {100, 20, 1}; }, {all[1]}},
      {"score equal to the threshold does not pass", nullptr, [](Inputs* in) { in->fg = {0.5f, 0.8f, 0.3f, 0.95f}; },
       {all[0], all[2]}},
      // dx 0.5 moves the first box half a width right: IoU 153 / 425 with its neighbour.
      {"shifted box kept at 0.7", nullptr, [](Inputs* in) { in->deltas[0] = 0.5f; },
       {all[0], {0, 9, 1, 25, 17, 0.9f}, all[2]}},
      {"shifted box suppresses its neighbour at 0.3",
       [](auto* p) { p->mutable_test_desc_param()->set_rpn_nms_thresh(0.3f); },
       [](Inputs* in) { in->deltas[0] = 0.5f; }, {all[0], {0, 9, 1, 25, 17, 0.9f}}},
      {"IoU equal to the threshold suppresses nothing",
       [](auto* p) { p->mutable_test_desc_param()->set_rpn_nms_thresh(153.f / 425.f); },
       [](Inputs* in) { in->deltas[0] = 0.5f; }, {all[0], {0, 9, 1, 25, 17, 0.9f}, all[2]}},
      // dw = ln 2 doubles the width about the centre 9: x from -7 (clipped to 0) to 25.
      {"size factor", nullptr, [](Inputs* in) { in->deltas[8] = std::log(2.f); },
       {all[0], {0, 0, 1, 25, 17, 0.9f}, all[2]}},
      {"equal scores: the later position first", nullptr, [](Inputs* in) { in->fg = {0.9f, 0.9f, 0.3f, 0.9f}; },
       {{0, 17, 17, 33, 33, 0.9f}, {0, 17, 1, 33, 17, 0.9f}, {0, 1, 1, 17, 17, 0.9f}}},
      {"logits: foreground at least background", [](auto* p) { p->set_withoutsoftmax(true); },
       [](Inputs* in) {
         // Each position compares its own two logits: 0.9 against 1 fails, while the ties at 2 and
         // 0.95 pass. The 0.3 passes against 0 although it is below the score setting of 0.5, so
         // that setting is not compared with the raw logit.
         in->bg = {1.f, 2.f, 0.f, 0.95f};
         in->fg = {0.9f, 2.f, 0.3f, 0.95f};
       },
       {{0, 17, 1, 33, 17, 2.f}, {0, 17, 17, 33, 33, 0.95f}, {0, 1, 17, 17, 33, 0.3f}}},
      {"logits with a threshold outside (0, 1) let every anchor pass",
       [](auto* p) {
         // With a score of 2 the comparison is dropped as well: the background of 5 beats each
         // foreground value, yet all four boxes come out, still sorted by score.
         p->set_withoutsoftmax(true);
         p->set_score(2.f);
       },
       [](Inputs* in) { in->bg = {5, 5, 5, 5}; },
       {{0, 17, 17, 33, 33, 0.95f}, {0, 1, 1, 17, 17, 0.9f}, {0, 17, 1, 33, 17, 0.8f}, {0, 1, 17, 17, 33, 0.3f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh runner for each case keeps the settings and the row count of one case out of the
    // next.
    LayerRunner r;
    ASSERT_TRUE(r.build(proposalNet("RpnProposal", c.configure)));
    Inputs in;
    if (c.input) c.input(&in);
    feed(&r, in);
    r.forward();
    // The run sets the batch of the output to the number of rows kept, so when nothing survives
    // the shape is 0 x 6 x 1 x 1.
    EXPECT_EQ(r.shape("rois"), (std::array<uint64_t, 4>{c.want.size(), 6, 1, 1}));
    const Rows got = rowsOf(r, "rois", 6);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(got[i][k], c.want[i][k], 1e-5f) << "row " << i << " col " << k;
  }
}

TEST(RpnProposalLayer, LogitThresholdOfZeroOrOneLeavesTheOutputAsItWas) {
  for (float score : {0.f, 1.f}) {
    SCOPED_TRACE(score);
    LayerRunner r;
    ASSERT_TRUE(r.build(proposalNet("RpnProposal", [&](auto* p) {
      p->set_withoutsoftmax(true);
      p->set_score(score);
    })));
    feed(&r, Inputs{});
    // Taken before the run: the shape planned when the network was built has room for 300 rows. A
    // run that does its work shrinks it to the rows found, so an unchanged 300 afterwards shows
    // that the pass stopped before writing.
    const auto planned = r.shape("rois");
    const auto before = r.blob("rois");
    testing::internal::CaptureStderr();
    r.forward();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RPN without softmax NOT SUPPORTED score equal 0 or 1.\n"), std::string::npos);
    EXPECT_EQ(r.shape("rois"), (std::array<uint64_t, 4>{300, 6, 1, 1}));
    EXPECT_EQ(r.shape("rois"), planned);
    const auto after = r.blob("rois");
    ASSERT_EQ(after.size(), before.size());
    // Nothing has filled the output yet, so its contents are compared as bytes; a NaN among them
    // would fail a comparison by value even if untouched.
    EXPECT_EQ(std::memcmp(after.data(), before.data(), before.size() * sizeof(float)), 0);
  }
}

TEST(RpnProposalLayer, OnlyTheFirstImageIsScannedAndBadSettingsDoNotLoad) {
  caffe::NetParameter net;
  addInput(&net, "scores", 2, 2, 1, 1);
  addInput(&net, "deltas", 2, 4, 1, 1);
  addInput(&net, "info", 2, 3, 1, 1);
  auto* p = addLayer(&net, "prop", "RpnProposal", {"scores", "deltas", "info"}, {"rois"})->mutable_rpn_proposal_param();
  p->add_anchor_ratios(1.f);
  p->add_anchor_scales(1);
  p->set_score(0.5f);
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  // Each image has one position, so the values are background and foreground of image 0, then the
  // same for image 1. A scan of both images would put the 0.99 row first.
  r.setInput("scores", {0, 0.6f, 0, 0.99f});  // image 1's foreground is better but never read
  r.setInput("deltas", std::vector<float>(8, 0.f));
  r.setInput("info", {100, 100, 1, 100, 100, 1});
  r.forward();
  EXPECT_EQ(r.blob("rois"), (std::vector<float>{0, 1, 1, 17, 17, 0.6f}));

  struct Bad {
    const char* what;
    std::function<void(caffe::NetParameter*)> edit;
  };
  // Each edit breaks one setting of the network that has just loaded, so the refusal can be put
  // down to that edit. Input sizes are stored four to an input, so index 9 is the channel count of
  // the third input, the image information.
  const Bad bad[] = {
      {"two anchors on scores of one", [](auto* n) { n->mutable_layer(0)->mutable_rpn_proposal_param()->add_anchor_scales(2); }},
      {"stride 0", [](auto* n) { n->mutable_layer(0)->mutable_rpn_proposal_param()->set_feat_stride(0); }},
      {"negative ratio", [](auto* n) { n->mutable_layer(0)->mutable_rpn_proposal_param()->set_anchor_ratios(0, -1.f); }},
      {"no image information", [](auto* n) { n->mutable_layer(0)->mutable_bottom()->RemoveLast(); }},
      {"information of two channels", [](auto* n) { n->set_input_dim(9, 2); }},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    // The edit works on a copy, so the faults of the cases don't add up.
    caffe::NetParameter n2 = net;
    c.edit(&n2);
    LayerRunner r2;
    // Keeps the expected error text out of the test output. gtest allows one stderr capture at a
    // time, so each has to be collected before the next one starts.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r2.build(n2));
    testing::internal::GetCapturedStderr();
  }
}

TEST(RpnProposalVyraNet2Layer, FiveColumnsScoresAnchorNumbersAndClampedDecoding) {
  LayerRunner r;
  ASSERT_TRUE(r.build(proposalNet("RpnProposal_VyraNet2", [](auto* p) {
    // The first limit bounds dx and dy, the second the factor by which a box may grow; the two
    // deltas set below exceed them.
    p->set_bbox_reg_xy_limit(0.25f);
    p->set_bbox_reg_hw_ratio_thresh_hi(1.5f);
  }, 3)));
  Inputs in;
  in.deltas[0] = 10.f;         // dx of (0, 0) clamped to 0.25: 4 pixels right
  in.deltas[12 + 3] = 1.f;     // dh of (1, 1): e^1 clamped to 1.5
  feed(&r, in);
  r.forward();
  // Unrounded anchor at (0, 0): (0.5, 0.5, 15.5, 15.5), 16 wide, centre 8.5.
  const Rows want = {{0, 16.5f, 12.5f, 32.5f, 36.5f}, {0, 4.5f, 0.5f, 20.5f, 16.5f}, {0, 16.5f, 0.5f, 32.5f, 16.5f}};
  // The anchor of (1, 1) has its centre at 24.5 and keeps its width of 16, while its height
  // becomes 16 * 1.5 = 24, so y runs from 12.5 to 36.5. The box of (0, 0) has its centre moved
  // from 8.5 to 8.5 + 0.25 * 16 = 12.5, so x runs from 4.5 to 20.5.
  EXPECT_EQ(r.shape("rois"), (std::array<uint64_t, 4>{3, 5, 1, 1}));
  const Rows got = rowsOf(r, "rois", 5);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-5f) << i << "," << k;
  // The rows of this type carry no score; the second and third tops hold it and the anchor number,
  // in the same order as the rows.
  EXPECT_EQ(r.blob("kept_scores"), (std::vector<float>{0.95f, 0.9f, 0.8f}));
  // The number is that of the anchor within the table and not of the position: three positions
  // with a single anchor all give 0.
  EXPECT_EQ(r.blob("anchor_ids"), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(r.shape("anchor_ids"), (std::array<uint64_t, 4>{3, 1, 1, 1}));

  LayerRunner none;
  // The best score is 0.95, so nothing passes 0.99, and the extra tops have to shrink to zero rows
  // together with the boxes.
  ASSERT_TRUE(none.build(proposalNet("RpnProposal_VyraNet2", [](auto* p) { p->set_score(0.99f); }, 3)));
  feed(&none, in);
  none.forward();
  EXPECT_EQ(none.shape("rois"), (std::array<uint64_t, 4>{0, 5, 1, 1}));
  EXPECT_EQ(none.shape("kept_scores"), (std::array<uint64_t, 4>{0, 1, 1, 1}));

  LayerRunner two;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(two.build(proposalNet("RpnProposal_VyraNet2", nullptr, 2)));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Size of top blobs should be 1(rois) or 3"), std::string::npos);
}

// The region layer after the proposal forms the second part of the graph and follows the row count.
TEST(RpnProposalLayer, FeedsARegionLayerWhoseBatchFollowsTheRowCount) {
  caffe::NetParameter net = proposalNet("RpnProposal", nullptr);
  addInput(&net, "features", 1, 1, 40, 40);
  auto* pool = addLayer(&net, "pool", "ROIAlignPoolingPod", {"features", "rois"}, {"pooled"})
                   ->mutable_roi_align_pooling_pod_param();
  pool->set_pooled_h(1);
  pool->set_pooled_w(1);
  pool->set_spatial_scale(1.f);
  std::vector<float> features(1600);
  // The value spells out its own position, and as it is linear in x and y, a sample interpolated
  // between pixels still gives the exact coordinates.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) features[y * 40 + x] = float(x + 100 * y);
  LayerRunner r;
  testing::internal::CaptureStderr();  // rows of six columns are logged by the pooling layer
  ASSERT_TRUE(r.build(net));
  Inputs in;
  feed(&r, in);
  r.setInput("features", features);
  r.forward();
  // The pooled batch was not known at load: it becomes 3 because the proposal kept three rows in
  // this run.
  EXPECT_EQ(r.shape("pooled"), (std::array<uint64_t, 4>{3, 1, 1, 1}));
  // One sample at each box's centre: x + 100 y of (25, 25), (9, 9), (25, 9).
  EXPECT_EQ(r.blob("pooled"), (std::vector<float>{2525.f, 909.f, 925.f}));
  // The second run on the same network lowers the row count from 3 to 1, so a size left over from
  // the first run would show.
  in.fg = {0.9f, 0.1f, 0.1f, 0.1f};
  feed(&r, in);
  r.forward();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.shape("pooled"), (std::array<uint64_t, 4>{1, 1, 1, 1}));
  EXPECT_EQ(r.blob("pooled"), (std::vector<float>{909.f}));
}

TEST(RpnProposalLayer, InputsWithoutTheValuesThePassReadsFailInsteadOfBeingRead) {
  // N, C, H, W of scores, deltas and image information; one anchor, so 2 score and 4 delta planes.
  using Dims = std::array<int, 4>;
  // Each case sets a dimension to 0, so that an input is present in the graph but holds no values.
  struct Case {
    const char* what;
    Dims scores, deltas, info;
  } cases[] = {
      {"information of no image", {1, 2, 3, 0}, {1, 4, 3, 3}, {0, 3, 1, 1}},
      {"information of no width", {1, 2, 3, 3}, {1, 4, 3, 3}, {1, 3, 1, 0}},
      {"scores of no image", {0, 2, 3, 3}, {1, 4, 3, 3}, {1, 3, 1, 1}},
      {"deltas of no image", {1, 2, 3, 3}, {0, 4, 3, 3}, {1, 3, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caffe::NetParameter net;
    addInput(&net, "scores", c.scores[0], c.scores[1], c.scores[2], c.scores[3]);
    addInput(&net, "deltas", c.deltas[0], c.deltas[1], c.deltas[2], c.deltas[3]);
    addInput(&net, "info", c.info[0], c.info[1], c.info[2], c.info[3]);
    auto* p = addLayer(&net, "prop", "RpnProposal", {"scores", "deltas", "info"}, {"rois"})->mutable_rpn_proposal_param();
    p->add_anchor_ratios(1.f);
    p->add_anchor_scales(2);
    // A threshold of 0 with scores of 1 gives each position a passing score, so the pass would go
    // on to need the deltas and the image information.
    p->set_score(0.f);
    LayerRunner r;
    testing::internal::CaptureStderr();
    // Refused at prepare or at the run, never read.
    if (r.build(net)) {
      // An empty input can't be given values and is skipped; the others are filled, so the failure
      // comes from the empty one.
      for (const char* name : {"scores", "deltas", "info"}) {
        const uint64_t n = r.net().findTensor(name)->count();
        if (n) r.setInput(name, std::vector<float>(n, 1.f));
      }
      // Either outcome is accepted: the network does not build, or the run throws check_error.
      EXPECT_THROW(r.forward(), hpc::nxrwrapper::check_error);
    }
    testing::internal::GetCapturedStderr();
  }
}
