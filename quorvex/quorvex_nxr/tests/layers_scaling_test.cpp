// Scale against OpenCV dnn on a table of shapes and axes; Scales, ZXYBN and Log on hand-computed cases.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;
using nxr_test::oneLayer;

namespace {

// Allows an error of rel times the wanted value, but never less than rel itself, so that results
// near zero aren't held to an impossibly small margin. The size check comes first because the loop
// indexes got up to n.
void expectRelative(const std::vector<float>& got, const float* want, std::size_t n, float rel = 1e-4f) {
  ASSERT_EQ(got.size(), n);
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_NEAR(got[i], want[i], rel * std::max(1.f, std::fabs(want[i]))) << "value " << i;
}

}  // namespace

// OpenCV dnn 4.6 reads a second input together with a bias blob as a bias-only layer, so that form is
// checked by hand below.
TEST(ScaleAgainstOpenCV, FactorsFromWeightsOrASecondInput) {
  struct Case {
    std::array<int, 4> shape;
    // numAxes counts the axes the factors span, starting at axis; -1 means through to the last
    // one. On 1 x 2 x 3 x 4, axis 2 with -1 covers 3 x 4, that is 12 factors, each applied across
    // batch and channels.
    int axis, numAxes;
    bool bias, secondInput;
    std::vector<int> factorShape;  // OpenCV's blob of factors
  };
  const Case cases[] = {
      {{1, 3, 5, 7}, 1, 1, false, false, {3}},      {{2, 4, 3, 3}, 1, 1, true, false, {4}},
      {{2, 4, 3, 5}, -3, 2, true, false, {4, 3}},   {{1, 6, 4, 4}, 1, 1, false, true, {1, 6}},
      {{2, 3, 4, 5}, 0, 2, false, true, {2, 3}},    {{1, 2, 3, 4}, 2, -1, true, false, {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape[0] << "x" << c.shape[1] << "x" << c.shape[2] << "x" << c.shape[3]
                                    << " axis " << c.axis << " num_axes " << c.numAxes);
    std::size_t dim = 1;
    for (int d : c.factorShape) dim *= std::size_t(d);
    const std::size_t n = std::size_t(c.shape[0]) * c.shape[1] * c.shape[2] * c.shape[3];
    // Data, factors and bias use different seeds, so swapping factors and bias would change the
    // result. All three are drawn for each case, even where the bias goes unused.
    const auto x = nxr_test::randomValues(n, 21);
    const auto s = nxr_test::randomValues(dim, 22);
    const auto b = nxr_test::randomValues(dim, 23);

    caffe::NetParameter net;
    addInput(&net, "data", c.shape[0], c.shape[1], c.shape[2], c.shape[3]);
    if (c.secondInput) {
      net.add_input("s");
      const int a = c.axis < 0 ? c.axis + 4 : c.axis;
      // The factor dimensions are placed from the front and filled up with ones, so six factors
      // for axis 1 arrive as 6 x 1 x 1 x 1 while OpenCV gets 1 x 6. A case with a second input
      // must give numAxes outright: with -1 the loop below copies nothing and a single factor is
      // declared.
      std::array<int, 4> sd = {1, 1, 1, 1};
      for (int i = 0; i < c.numAxes; ++i) sd[i] = c.shape[a + i];
      for (int d : sd) net.add_input_dim(d);
    }
    std::vector<std::string> bottoms = {"data"};
    if (c.secondInput) bottoms.push_back("s");
    auto* l = addLayer(&net, "l", "Scale", bottoms, {"y"});
    l->mutable_scale_param()->set_axis(c.axis);
    l->mutable_scale_param()->set_num_axes(c.numAxes);
    l->mutable_scale_param()->set_bias_term(c.bias);
    std::vector<float> file;
    // The layer reads one flat run of numbers, factors first and bias right after. For shape 2 x 4
    // x 3 x 5 with factors 4 x 3 that makes 12 + 12 = 24 values. Factors that come in as a second
    // input are left out.
    if (!c.secondInput) file = s;
    if (c.bias) file.insert(file.end(), b.begin(), b.end());
    caffe::NetParameter weights;
    // With a second input and no bias there is nothing to store, and the layer has to load without
    // an entry in the weights.
    if (!file.empty()) nxr_test::addWeights(&weights, "l", file, {int64_t(file.size())});
    LayerRunner r;
    ASSERT_TRUE(r.build(net, weights));
    r.setInput("data", x);
    if (c.secondInput) r.setInput("s", s);
    r.forward();

    cv::dnn::LayerParams lp;
    lp.name = "l";
    lp.type = "Scale";
    lp.set("axis", c.axis < 0 ? c.axis + 4 : c.axis);  // OpenCV's Scale takes the axis as given
    lp.set("bias_term", c.bias);
    std::vector<std::pair<std::string, cv::Mat>> inputs = {{"data", nxr_test::cvBlob({c.shape.begin(), c.shape.end()}, x)}};
    if (c.secondInput)
      inputs.push_back({"s", nxr_test::cvBlob(c.factorShape, s)});
    else
      lp.blobs.push_back(nxr_test::cvBlob(c.factorShape, s));
    // OpenCV tells the blobs apart by position, so the bias has to be pushed after the factors.
    if (c.bias) lp.blobs.push_back(nxr_test::cvBlob(c.factorShape, b));
    const cv::Mat want = nxr_test::runOpenCVLayer(lp, inputs);
    expectRelative(r.blob("y"), want.ptr<float>(), n);
  }
}

TEST(ScaleLayer, SecondInputNeedsNoWeightsAndMismatchesOrBadAxesDoNotLoad) {
  // Two bottoms without bias: the weights file holds nothing for the layer.
  caffe::NetParameter net;
  addInput(&net, "data", 1, 2, 2, 2);
  addInput(&net, "s", 1, 2, 1, 1);
  addLayer(&net, "l", "Scale", {"data", "s"}, {"y"});
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  r.setInput("data", {1, 2, 3, 4, 5, 6, 7, 8});
  r.setInput("s", {2, -1});
  r.forward();
  // The factors go by channel: the first four values are doubled and the last four negated.
  EXPECT_EQ(r.blob("y"), (std::vector<float>{2, 4, 6, 8, -5, -6, -7, -8}));
  // With bias_term the file holds only the bias.
  net.mutable_layer(0)->mutable_scale_param()->set_bias_term(true);
  caffe::NetParameter weights;
  // Only two values are stored, one bias per channel. If the layer expected factors here as well,
  // the count would be wrong.
  nxr_test::addWeights(&weights, "l", {10, 20}, {2});
  LayerRunner biased;
  ASSERT_TRUE(biased.build(net, weights));
  biased.setInput("data", {1, 2, 3, 4, 5, 6, 7, 8});
  biased.setInput("s", {2, -1});
  biased.forward();
  // The factor is applied before the bias: 1 * 2 + 10 = 12 in the first channel and 5 * -1 + 20 =
  // 15 in the second.
  EXPECT_EQ(biased.blob("y"), (std::vector<float>{12, 14, 16, 18, 15, 14, 13, 12}));

  struct Bad {
    const char* what;
    int axis, numAxes;
    int factorChannels;
  };
  // Valid axes run from -4 to 3, so 4 and -5 lie just outside on either side, and three axes from
  // 2 would need an axis 4. Those cases keep two factors, the size of each axis from 1 to 3 of the
  // data, so the count can't be blamed. The last case has a valid axis but three factors for two
  // channels.
  const Bad bad[] = {{"axis 4", 4, 1, 2}, {"axis -5", -5, 1, 2}, {"three axes from 2", 2, 3, 2},
                     {"factors of the wrong count", 1, 1, 3}};
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    caffe::NetParameter n2;
    addInput(&n2, "data", 1, 2, 2, 2);
    addInput(&n2, "s", 1, c.factorChannels, 1, 1);
    auto* l = addLayer(&n2, "l", "Scale", {"data", "s"}, {"y"});
    l->mutable_scale_param()->set_axis(c.axis);
    l->mutable_scale_param()->set_num_axes(c.numAxes);
    LayerRunner r2;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r2.build(n2));
    testing::internal::GetCapturedStderr();
  }
}

TEST(ScalesLayer, AffineMapAndDefaultsCopy) {
  const std::vector<float> in = {-1.f, 0.f, 2.5f, 4.f};
  // With no parameters set, the layer must return its input bit for bit, which fixes the defaults
  // at a factor of 1 and an offset of 0.
  EXPECT_EQ(nxr_test::runOnData(oneLayer("Scales", {1, 1, 2, 2}), in), in);
  const auto got = nxr_test::runOnData(oneLayer("Scales", {1, 1, 2, 2}, [](caffe::LayerParameter* l) {
    l->mutable_scales_param()->set_alpha(-2.f);
    l->mutable_scales_param()->set_beta(0.5f);
  }), in);
  // Each value is multiplied by alpha before beta is added: 2.5 * -2 + 0.5 = -4.5. The numbers are
  // exact in float, so no tolerance is needed.
  EXPECT_EQ(got, (std::vector<float>{2.5f, 0.5f, -4.5f, -7.5f}));
  // In place rewrites the blob.
  caffe::NetParameter net;
  addInput(&net, "data", 1, 1, 1, 2);
  // Bottom and top share one name, so the result replaces the input. Alpha stays at its default
  // and 1 becomes 2.
  addLayer(&net, "l", "Scales", {"data"}, {"data"})->mutable_scales_param()->set_beta(1.f);
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  r.setInput("data", {1.f, 2.f});
  r.forward();
  EXPECT_EQ(r.blob("data"), (std::vector<float>{2.f, 3.f}));
}

TEST(ZXYBNLayer, NormalisesEachChannelWithItsStatistics) {
  struct Case {
    float eps;
    std::vector<float> statistics;  // slope, bias, mean, variance rows over 2 channels
  };
  const std::vector<float> in = {1, 2, 3, 4, 5, 6, 7, 8};
  // The first case has slope 1, bias 0, mean 0 and variance 1 with no eps, so it must copy the
  // input. The second gives the two channels different statistics, which would expose a mix-up of
  // rows or channels.
  const Case cases[] = {{0.f, {1, 1, 0, 0, 0, 0, 1, 1}}, {1e-5f, {2, 0.5f, 1, -1, 3, 6, 4, 0.25f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eps);
    caffe::NetParameter weights;
    nxr_test::addWeights(&weights, "l", c.statistics, {8});
    const auto got = nxr_test::runOnData(oneLayer("ZXYBN", {1, 2, 2, 2}, [&](caffe::LayerParameter* l) {
      l->mutable_zxybn_param()->set_eps(c.eps);
    }), in, "y", weights);
    ASSERT_EQ(got.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      const std::size_t ch = i / 4;
      // Mean and variance are applied first, then slope and bias. In the second case the first
      // value gives (1 - 3) / sqrt(4) * 2 + 1 = -1, and the fifth, in channel 1, gives (5 - 6) /
      // sqrt(0.25) * 0.5 - 1 = -2, both up to the small eps.
      const float want = (in[i] - c.statistics[4 + ch]) * std::pow(c.statistics[6 + ch] + c.eps, -0.5f) *
                             c.statistics[ch] + c.statistics[2 + ch];
      EXPECT_NEAR(got[i], want, 1e-5f) << i;
    }
  }
}

TEST(LogLayer, BaseScaleAndShift) {
  struct Case {
    float base, scale, shift, x, want;
  };
  // Scale and shift act before the logarithm: 4 * 1.75 + 1 = 8, and its base-2 logarithm is 3.
  // Both -1 and 0 as the base select the natural logarithm.
  const Case cases[] = {{10.f, 1.f, 0.f, 100.f, 2.f},
                        {-1.f, 1.f, 0.f, std::exp(1.5f), 1.5f},
                        {0.f, 1.f, 0.f, std::exp(-2.f), -2.f},
                        {2.f, 4.f, 1.f, 1.75f, 3.f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const auto got = nxr_test::runOnData(oneLayer("Log", {1, 1, 1, 1}, [&](caffe::LayerParameter* l) {
      l->mutable_log_param()->set_base(c.base);
      l->mutable_log_param()->set_scale(c.scale);
      l->mutable_log_param()->set_shift(c.shift);
    }), {c.x});
    EXPECT_NEAR(got[0], c.want, 1e-5f);
  }
}
