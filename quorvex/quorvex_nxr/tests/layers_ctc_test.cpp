// CTC decoding by hand (best path, best path with the blank threshold, prefix search, malformed indicator
// columns) and PoolingSpecific against OpenCV dnn's Pooling with the window it derives.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

// Frames of K classes whose largest probability is at the given class (0.9 there, the rest shares 0.1).
std::vector<float> framesOf(const std::vector<int>& best, int K) {
  std::vector<float> p;
  for (int b : best)
    for (int k = 0; k < K; ++k) p.push_back(k == b ? 0.9f : 0.1f / float(K - 1));
  return p;
}

struct Decoded {
  std::vector<float> labels, frames, probs;
};

// One bottom (T, S, K, 1), or indicators (T, S, 1, 1) and probabilities when `indicators` is given.
Decoded decode(int decoder, float threshold, int T, int S, int K, const std::vector<float>& p,
               const std::vector<float>& indicators = {}) {
  caffe::NetParameter net;
  std::vector<std::string> bottoms;
  if (!indicators.empty()) {
    addInput(&net, "ind", T, S, 1, 1);
    bottoms.push_back("ind");
  }
  addInput(&net, "p", T, S, K, 1);
  bottoms.push_back("p");
  auto* c = addLayer(&net, "l", "CTC", bottoms, {"labels", "frames", "probs"})->mutable_ctc_param();
  c->set_decode_type(caffe::CTCParameter::Decoder(decoder));
  c->set_threshold(threshold);
  LayerRunner r;
  EXPECT_TRUE(r.build(net));
  if (!indicators.empty()) r.setInput("ind", indicators);
  r.setInput("p", p);
  r.forward();
  return {r.blob("labels"), r.blob("frames"), r.blob("probs")};
}

}  // namespace

TEST(CTCLayer, BestPathMergesRunsAndDropsBlanks) {
  // Best classes 0, 3, 3, 0, 3: two separate symbols 3; rows 2..4 stay -1. The second frame of the first run
  // is more probable, so that run's frame index is 2.
  std::vector<float> p = framesOf({0, 3, 3, 0, 3}, 4);
  p[2 * 4 + 3] = 0.95f;
  const Decoded d = decode(0, 0.7f, 5, 1, 4, p);
  EXPECT_EQ(d.labels, (std::vector<float>{3, 3, -1, -1, -1}));
  EXPECT_EQ(d.frames[0], 2.f);
  EXPECT_EQ(d.frames[1], 4.f);
  EXPECT_FLOAT_EQ(d.probs[0], 0.95f);
  EXPECT_FLOAT_EQ(d.probs[1], 0.9f);
}

TEST(CTCLayer, BestPathStopsAtTheFirstProbabilityAboveOneHalf) {
  // Class 1 at 0.6 is taken although class 3 has 0.7.
  const Decoded d = decode(0, 0.7f, 1, 1, 4, {0.1f, 0.6f, 0.05f, 0.7f});
  EXPECT_EQ(d.labels, std::vector<float>{1});
  EXPECT_FLOAT_EQ(d.probs[0], 0.6f);
}

TEST(CTCLayer, BestPathWithThresholdJoinsFramesBetweenBlanks) {
  struct Case {
    const char* label;
    float threshold;
    std::vector<float> labels, frames;
  };
  // Blank probabilities 0.1, 0.8, 0.1, 0.1, 0.75; the best non-blank classes 2, -, 1, 3, -.
  const std::vector<float> p = {0.1f, 0.1f, 0.45f, 0.35f, 0.8f, 0.1f, 0.05f, 0.05f, 0.1f, 0.4f, 0.2f, 0.3f,
                                0.1f, 0.1f, 0.1f, 0.7f, 0.75f, 0.1f, 0.1f, 0.05f};
  const Case cases[] = {
      // Frames 0 and 2-3 form symbols; the blank frame that ends each is its frame index.
      {"0.7", 0.7f, {2, 3, -1, -1, -1}, {1, 4}},
      // Above every blank: the whole sequence is one symbol, at the last frame.
      {"0.9", 0.9f, {3, -1, -1, -1, -1}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded d = decode(1, c.threshold, 5, 1, 4, p);
    EXPECT_EQ(d.labels, c.labels);
    for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(d.frames[i], c.frames[i]) << i;
  }
}

TEST(CTCLayer, PrefixSearchFindsTheMostProbableLabelling) {
  // Two frames of blank 0.6, "a" 0.4: best path gives nothing (0.36), while "a" has 0.64 over its alignments.
  const std::vector<float> p = {0.6f, 0.4f, 0.6f, 0.4f};
  EXPECT_EQ(decode(0, 0.99f, 2, 1, 2, p).labels, (std::vector<float>{-1, -1}));
  const Decoded d = decode(2, 0.99f, 2, 1, 2, p);
  EXPECT_EQ(d.labels, (std::vector<float>{1, -1}));
  // A frame whose blank reaches the threshold cuts the sequence: each half decodes on its own.
  const std::vector<float> cut = {0.1f, 0.8f, 0.1f, 0.1f, 0.9f, 0.05f, 0.05f, 0.05f, 0.9f};
  EXPECT_EQ(decode(2, 0.7f, 3, 1, 3, cut).labels, (std::vector<float>{1, 2, -1}));
}

TEST(CTCLayer, IndicatorColumnsHoldSeveralSequences) {
  // Column 0: two sequences of 2 frames; column 1: one of 4. Best classes per frame, column-interleaved.
  const std::vector<int> best = {1, 2, 1, 0, 2, 0, 2, 2};
  const Decoded d = decode(0, 0.7f, 4, 2, 3, framesOf(best, 3), {-2, -4, 1, 1, -2, 1, 1, 1});
  // Column 0 frames 1, 1 | 2, 2 -> 1, 2; column 1 frames 2, 0, 0, 2 -> 2, 2.
  EXPECT_EQ(d.labels, (std::vector<float>{1, 2, 2, 2, -1, -1, -1, -1}));
  // A column of -3, 1, 0 declares 3 frames and holds 2: the run stops with the error text.
  testing::internal::CaptureStderr();
  const Decoded bad = decode(0, 0.7f, 3, 1, 3, framesOf({1, 1, 1}, 3), {-3, 1, 0});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("equence length should be equal\n"), std::string::npos);
  EXPECT_EQ(bad.labels, (std::vector<float>{-1, -1, -1}));
}

TEST(PoolingSpecificAgainstOpenCV, FixedOutputSizesOnATableOfInputs) {
  struct Case {
    std::array<int, 4> in;
    int speW, speH;
    bool average;
  };
  const Case cases[] = {{{1, 2, 10, 10}, 3, 3, false}, {{2, 3, 14, 14}, 6, 6, true}, {{1, 4, 9, 10}, 3, 3, true},
                        {{1, 2, 12, 8}, 4, 5, false},  {{1, 1, 5, 5}, 5, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in[2] << "x" << c.in[3] << " to " << c.speH << "x" << c.speW
                                    << (c.average ? " average" : " max"));
    caffe::NetParameter net = nxr_test::inputNet(c.in[0], c.in[1], c.in[2], c.in[3]);
    auto* p = addLayer(&net, "l", "PoolingSpecific", {"data"}, {"y"})->mutable_pooling_specific_param();
    p->set_pool(c.average ? caffe::PoolingSpecificParameter::AVE : caffe::PoolingSpecificParameter::MAX);
    p->set_spe_w(uint32_t(c.speW));
    p->set_spe_h(uint32_t(c.speH));
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    const auto x = nxr_test::randomValues(std::size_t(c.in[0] * c.in[1] * c.in[2] * c.in[3]), 3);
    r.setInput("data", x);
    r.forward();

    const int kw = (c.in[3] + c.speW - 1) / c.speW, kh = (c.in[2] + c.speH - 1) / c.speH;
    cv::dnn::LayerParams lp;
    lp.name = "l";
    lp.type = "Pooling";
    lp.set("pool", c.average ? "AVE" : "MAX");
    lp.set("kernel_w", kw);
    lp.set("kernel_h", kh);
    lp.set("stride_w", kw);
    lp.set("stride_h", kh);
    lp.set("pad_w", (kw * c.speW - c.in[3] + 1) / 2);
    lp.set("pad_h", (kh * c.speH - c.in[2] + 1) / 2);
    const cv::Mat want = nxr_test::runOpenCVLayer(lp, {{"data", nxr_test::cvBlob({c.in.begin(), c.in.end()}, x)}});
    const auto got = r.blob("y");
    ASSERT_EQ(got.size(), want.total());
    for (int d = 0; d < 4; ++d) EXPECT_EQ(r.shape("y")[std::size_t(d)], uint64_t(want.size[d])) << d;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_NEAR(got[i], want.ptr<float>()[i], 1e-4f * std::max(1.f, std::fabs(want.ptr<float>()[i]))) << i;
  }
}

// A reshaped input reshapes the graph's tops at the next prepare, and the run uses the new sizes.
TEST(SequenceLayers, TopsFollowAReshapedInput) {
  struct Case {
    const char* label;
    caffe::NetParameter net;
    std::array<uint64_t, 4> reshaped;  // W, H, C, N of "data"
    std::array<uint64_t, 4> top;       // N, C, H, W of "y"
  };
  caffe::NetParameter ctc = nxr_test::inputNet(5, 1, 4, 1);
  addLayer(&ctc, "l", "CTC", {"data"}, {"y", "f", "p"});
  caffe::NetParameter pooling = nxr_test::inputNet(1, 2, 10, 10);
  auto* p = addLayer(&pooling, "l", "PoolingSpecific", {"data"}, {"y"})->mutable_pooling_specific_param();
  p->set_pool(caffe::PoolingSpecificParameter::MAX);
  p->set_spe_w(3);
  p->set_spe_h(3);
  caffe::NetParameter transpose = nxr_test::inputNet(1, 2, 3, 4);
  auto* t = addLayer(&transpose, "l", "Transpose", {"data"}, {"y"})->mutable_transpose_param();
  for (int d : {0, 2, 3, 1}) t->add_dim(d);
  const Case cases[] = {
      {"CTC of 7 frames of 3 columns", ctc, {1, 4, 3, 7}, {1, 1, 7, 3}},
      {"PoolingSpecific of 14 x 14", pooling, {14, 14, 2, 1}, {1, 2, 3, 3}},
      {"Transpose of 5 x 6", transpose, {6, 5, 2, 1}, {1, 5, 6, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LayerRunner r;
    ASSERT_TRUE(r.build(c.net));
    hpc::nxrwrapper::Tensor* in = r.net().findTensor("data");
    ASSERT_EQ(in->setShape(c.reshaped[0], c.reshaped[1], c.reshaped[2], c.reshaped[3]), 0);
    ASSERT_TRUE(r.net().prepare());
    const hpc::nxrwrapper::Tensor* y = r.net().findTensor("y");
    // CTC's tops are 2-D (T rows of S), so they read as W = S, H = T.
    EXPECT_EQ((std::array<uint64_t, 4>{y->batch(), y->channels(), y->height(), y->width()}), c.top);
    r.setInput("data", std::vector<float>(in->count(), 0.25f));
    EXPECT_NO_THROW(r.forward());
  }
}

// A sequence of no steps has no first step to mark its start: refused whether the network is described so or
// reshaped to it after a run, when the indicators still hold the earlier shape's allocation.
TEST(CTCLayer, ASequenceOfNoStepsIsRefused) {
  caffe::NetParameter empty = nxr_test::inputNet(0, 3, 3, 1);
  addLayer(&empty, "l", "CTC", {"data"}, {"y", "f", "p"});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LayerRunner().build(empty));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no steps"), std::string::npos);

  caffe::NetParameter ctc = nxr_test::inputNet(5, 1, 4, 1);
  addLayer(&ctc, "l", "CTC", {"data"}, {"y", "f", "p"});
  LayerRunner r;
  ASSERT_TRUE(r.build(ctc));
  r.setInput("data", std::vector<float>(5 * 4, 0.25f));
  r.forward();
  ASSERT_EQ(r.net().findTensor("data")->setShape(1, 4, 1, 0), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.net().prepare());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no steps"), std::string::npos);
}
