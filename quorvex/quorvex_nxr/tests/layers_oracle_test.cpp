// Every layer type OpenCV dnn also has, built there with the same settings and weights through
// Net::addLayer, over a table of shapes and settings: outputs agree within a relative error of 1e-4.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

// Runs one layer in two engines and compares the results value by value. Each case describes the
// layer once for our net and once for OpenCV, and compare() builds both, gives them the same
// random inputs and weights, and checks the output sizes and then the elements. The tests are
// loops over tables of shapes and settings that fill such cases. Where the engines differ in type
// name or blob order, the case or the second argument of compare() carries OpenCV's version.
struct Input {
  std::string name;
  // In the order N, C, H, W; the tests read the channel count from index 1.
  std::array<int, 4> shape;
};

// The tests fill this by position, so a field added or moved in the middle shifts the values of
// each case below.
struct OracleCase {
  std::string label;
  std::vector<Input> inputs;
  std::string type;                                       // both engines
  // Either settings function may be empty; compare() then leaves that engine at its defaults.
  std::function<void(caffe::LayerParameter*)> ours;       // our settings
  std::function<void(cv::dnn::LayerParams*)> theirs;      // OpenCV's settings
  std::vector<std::vector<float>> weights;                // blobs, ours and OpenCV's in the same order
  std::string cvType;                                     // when OpenCV names the type differently
};

// cvBlobs: OpenCV's blobs when their order differs from ours.
void compare(const OracleCase& c, const std::vector<std::vector<float>>& cvBlobs = {}) {
  // The label names the case in a failure message. A failing ASSERT leaves only this function, so
  // the caller's loop goes on to its next case.
  SCOPED_TRACE(c.label);
  caffe::NetParameter net, w;
  std::vector<std::string> names;
  for (const Input& in : c.inputs) {
    addInput(&net, in.name, in.shape[0], in.shape[1], in.shape[2], in.shape[3]);
    names.push_back(in.name);
  }
  caffe::LayerParameter* l = addLayer(&net, "l", c.type, names, {"y"});
  if (c.ours) c.ours(l);
  if (!c.weights.empty()) {
    // The weights entry carries just the layer's name and its blobs; the settings stay in `net`.
    // Without weights `w` remains empty.
    caffe::LayerParameter* wl = w.add_layer();
    wl->set_name("l");
    for (const auto& blob : c.weights) {
      // Blobs are written as flat values with no shape.
      caffe::BlobProto* b = wl->add_blobs();
      for (float v : blob) b->add_data(v);
    }
  }
  LayerRunner r;
  ASSERT_TRUE(r.build(net, w));

  cv::dnn::LayerParams lp;
  lp.name = "l";
  lp.type = c.cvType.empty() ? c.type : c.cvType;
  if (c.theirs) c.theirs(&lp);
  // The Mat constructor only wraps the vector's memory, so clone() gives the layer storage of its
  // own, and the const_cast never leads to a write into the case. A given cvBlobs replaces the
  // weights as a whole.
  for (const auto& blob : cvBlobs.empty() ? c.weights : cvBlobs) lp.blobs.push_back(cv::Mat(1, int(blob.size()), CV_32F, const_cast<float*>(blob.data())).clone());

  // Fixed seeds make a failure repeatable, and counting up gives each input different values; with
  // equal inputs a Max or a wrongly ordered Concat could pass unnoticed.
  unsigned seed = 1;
  std::vector<std::pair<std::string, cv::Mat>> cvInputs;
  for (const Input& in : c.inputs) {
    auto values = nxr_test::randomValues(std::size_t(in.shape[0]) * in.shape[1] * in.shape[2] * in.shape[3], seed++, -3.f, 3.f);
    r.setInput(in.name, values);
    cvInputs.emplace_back(in.name, nxr_test::cvBlob({in.shape.begin(), in.shape.end()}, values));
  }
  r.forward();
  cv::Mat expected = nxr_test::runOpenCVLayer(lp, cvInputs);
  const auto got = r.blob("y");
  const auto shape = r.shape("y");
  // Must come before the element loop, which reads OpenCV's buffer up to the length of our output.
  ASSERT_EQ(expected.total(), got.size());
  // OpenCV may return fewer than four sizes, for example 1 x 105 from Flatten on {1, 3, 5, 7}. The
  // leading ones are compared here, and the equal totals leave a product of 1 for the rest.
  for (int d = 0; d < expected.dims && d < 4; ++d) EXPECT_EQ(uint64_t(expected.size[d]), shape[d]) << "dim " << d;
  const float* e = expected.ptr<float>();
  for (std::size_t i = 0; i < got.size(); ++i) {
    // A comparison with NaN is false, so two matching NaNs would fail the check below. A NaN on
    // our side alone still fails there.
    if (std::isnan(e[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << i;
      continue;
    }
    // Relative above 1 and absolute below: an expected 50 allows 0.005, an expected 0.01 allows
    // 0.0001.
    ASSERT_LE(std::fabs(got[i] - e[i]), 1e-4 * std::max(1.f, std::fabs(e[i]))) << "element " << i << ": " << got[i] << " vs " << e[i];
  }
}

// Two of the three shapes have H different from W, so swapped axes change the output size, and the
// second has two items, so strides over N count too.
const std::vector<std::array<int, 4>> kShapes = {{1, 3, 5, 7}, {2, 8, 6, 6}, {1, 16, 9, 12}};

}  // namespace

TEST(LayersAgainstOpenCV, ElementWiseActivations) {
  for (const auto& s : kShapes) {
    for (float slope : {0.f, 0.1f, -0.3f})
      compare({"ReLU slope " + std::to_string(slope), {{"data", s}}, "ReLU",
               [slope](caffe::LayerParameter* l) { l->mutable_relu_param()->set_negative_slope(slope); },
               [slope](cv::dnn::LayerParams* p) { p->set("negative_slope", slope); }, {}, ""});
    compare({"Sigmoid", {{"data", s}}, "Sigmoid", nullptr, nullptr, {}, ""});
    compare({"TanH", {{"data", s}}, "TanH", nullptr, nullptr, {}, ""});
    // Computes (shift + scale x)^power. For the square root, inputs from -3 to 3 give bases from
    // 2.4 to 3.6, so no root of a negative number is taken.
    for (auto [power, scale, shift] : {std::tuple{2.f, 1.f, 0.f}, std::tuple{3.f, 0.5f, 1.f}, std::tuple{0.5f, 0.2f, 3.f}})
      compare({"Power", {{"data", s}}, "Power",
               [=](caffe::LayerParameter* l) {
                 l->mutable_power_param()->set_power(power);
                 l->mutable_power_param()->set_scale(scale);
                 l->mutable_power_param()->set_shift(shift);
               },
               [=](cv::dnn::LayerParams* p) {
                 p->set("power", power);
                 p->set("scale", scale);
                 p->set("shift", shift);
               },
               {}, ""});
    // PReLU takes one slope per channel, hence s[1] weights.
    compare({"PReLU", {{"data", s}}, "PReLU", nullptr, nullptr, {nxr_test::randomValues(std::size_t(s[1]), 9, -1.f, 1.f)},
             "ChannelsPReLU"});
  }
}

TEST(LayersAgainstOpenCV, EltwiseOperations) {
  using Op = caffe::EltwiseParameter;
  struct Variant {
    Op::EltwiseOp op;
    const char* cvName;
    std::vector<float> coeffs;
    int inputs;
  };
  // The second variant computes 0.5a - 2b + 1.5c, one coefficient per input. The three-input cases
  // also cover folding a further input into a partial result.
  const Variant variants[] = {{Op::SUM, "sum", {}, 2}, {Op::SUM, "sum", {0.5f, -2.f, 1.5f}, 3},
                              {Op::PROD, "prod", {}, 3}, {Op::MAX, "max", {}, 2}, {Op::MAX, "max", {}, 3}};
  for (const auto& s : kShapes)
    for (const Variant& v : variants) {
      std::vector<Input> inputs;
      for (int i = 0; i < v.inputs; ++i) inputs.push_back({"in" + std::to_string(i), s});
      compare({std::string("Eltwise ") + v.cvName, inputs, "Eltwise",
               [&](caffe::LayerParameter* l) {
                 l->mutable_eltwise_param()->set_operation(v.op);
                 for (float c : v.coeffs) l->mutable_eltwise_param()->add_coeff(c);
               },
               [&](cv::dnn::LayerParams* p) {
                 p->set("operation", cv::String(v.cvName));
                 // With no coefficients the setting stays absent on both sides, so each engine
                 // uses its own default.
                 if (!v.coeffs.empty())
                   p->set("coeff", cv::dnn::DictValue::arrayReal(v.coeffs.data(), int(v.coeffs.size())));
               },
               {}, ""});
    }
}

TEST(LayersAgainstOpenCV, ConcatSoftmaxReshapeAndDropout) {
  for (int axis : {0, 1, 2, 3, -1}) {
    // The shapes need a real index: -1 becomes 3.
    const int a = axis < 0 ? axis + 4 : axis;
    std::array<int, 4> s1 = {2, 3, 4, 5}, s2 = s1;
    // Only the joined axis may differ between inputs. For axis 1 the channels add up to 3 + 2 + 3
    // = 8.
    s2[a] = 2;
    compare({"Concat axis " + std::to_string(axis), {{"a", s1}, {"b", s2}, {"c", s1}}, "Concat",
             [=](caffe::LayerParameter* l) { l->mutable_concat_param()->set_axis(axis); },
             [=](cv::dnn::LayerParams* p) { p->set("axis", axis); }, {}, ""});
  }
  for (const auto& s : kShapes)
    for (int axis : {1, 2, 3, -1})
      compare({"Softmax axis " + std::to_string(axis), {{"data", s}}, "Softmax",
               [=](caffe::LayerParameter* l) { l->mutable_softmax_param()->set_axis(axis); },
               [=](cv::dnn::LayerParams* p) { p->set("axis", axis); }, {}, ""});
  struct ReshapeCase {
    std::vector<int> dims;
    int axis, numAxes;
  };
  // A 0 copies the input size and -1 takes what is left, within the axes that are replaced. On 2 x
  // 4 x 4 x 5 the results are 2 x 80, 2 x 4 x 20, 2 x 4 x 20 and, with the middle 4 x 4 = 16
  // turned into 2 x 8, 2 x 2 x 8 x 5.
  const ReshapeCase reshapes[] = {{{0, -1}, 0, -1}, {{0, 0, 20}, 0, -1}, {{-1}, 2, 2}, {{2, -1}, 1, 2}};
  for (const ReshapeCase& rc : reshapes)
    compare({"Reshape", {{"data", {2, 4, 4, 5}}}, "Reshape",
             [=](caffe::LayerParameter* l) {
               for (int d : rc.dims) l->mutable_reshape_param()->mutable_shape()->add_dim(d);
               l->mutable_reshape_param()->set_axis(rc.axis);
               l->mutable_reshape_param()->set_num_axes(rc.numAxes);
             },
             [=](cv::dnn::LayerParams* p) {
               p->set("dim", cv::dnn::DictValue::arrayInt(rc.dims.data(), int(rc.dims.size())));
               p->set("axis", rc.axis);
               p->set("num_axes", rc.numAxes);
             },
             {}, ""});
  compare({"Dropout", {{"data", {1, 3, 4, 4}}}, "Dropout", nullptr, nullptr, {}, ""});
}

TEST(LayersAgainstOpenCV, BatchNormWithStoredStatistics) {
  // The stored mean and variance are divided by the factor. At 999 the variances fall to between
  // 0.0001 and 0.002, close to the epsilon, so an epsilon applied differently would show.
  for (const auto& s : kShapes)
    for (float factor : {1.f, 0.5f, 999.f}) {
      const std::size_t c = std::size_t(s[1]);
      // The variances start at 0.1, which keeps the roots real and away from zero.
      auto mean = nxr_test::randomValues(c, 21, -1.f, 1.f), var = nxr_test::randomValues(c, 22, 0.1f, 2.f);
      compare({"BatchNorm factor " + std::to_string(factor), {{"data", s}}, "BatchNorm",
               [](caffe::LayerParameter* l) { l->mutable_batch_norm_param()->set_eps(1e-3f); },
               [](cv::dnn::LayerParams* p) { p->set("eps", 1e-3f); }, {mean, var, {factor}}, ""});
    }
}

TEST(LayersAgainstOpenCV, DataMovement) {
  for (const auto& s : kShapes) {
    // The first two orders undo each other; the last two also move N, and {3, 2, 1, 0} reverses
    // all the axes.
    for (const std::vector<int>& order : {std::vector<int>{0, 2, 3, 1}, {0, 3, 1, 2}, {1, 0, 3, 2}, {3, 2, 1, 0}})
      compare({"Permute", {{"data", s}}, "Permute",
               [=](caffe::LayerParameter* l) {
                 for (int o : order) l->mutable_permute_param()->add_order(uint32_t(o));
               },
               [=](cv::dnn::LayerParams* p) { p->set("order", cv::dnn::DictValue::arrayInt(order.data(), 4)); }, {},
               ""});
    // The group count must divide the channels: 3 channels give groups 1, 3 and 3, while 8 and 16
    // give 1, 2 and 4.
    for (int group : {1, s[1] % 2 == 0 ? 2 : 3, s[1] % 4 == 0 ? 4 : s[1]})
      compare({"ChannelShuffle group " + std::to_string(group), {{"data", s}}, "ChannelShuffle",
               [=](caffe::LayerParameter* l) { l->mutable_channel_shuffle_param()->set_group(uint32_t(group)); },
               [=](cv::dnn::LayerParams* p) { p->set("group", group); }, {}, "ShuffleChannel"});
    compare({"Flatten", {{"data", s}}, "Flatten", nullptr, nullptr, {}, ""});
  }
}

// OpenCV's Interp has no shrink factor; shrinking is covered by the hand cases.
TEST(LayersAgainstOpenCV, InterpSizes) {
  struct Variant {
    const char* label;
    int zoom, shrink, height, width;
  };
  // Zoom z gives (size - 1) x z + 1, so 5 x 7 becomes 9 x 13 at zoom 2. 11x4 can enlarge one side
  // while it reduces the other, and at 1x1 the step (in - 1) / (out - 1) would divide by zero.
  const Variant variants[] = {{"zoom 2", 2, 0, 0, 0}, {"zoom 3", 3, 0, 0, 0},
                              {"explicit 11x4", 0, 0, 11, 4}, {"explicit 1x1", 0, 0, 1, 1}};
  for (const auto& s : kShapes)
    for (const Variant& v : variants)
      compare({std::string("Interp ") + v.label, {{"data", s}}, "Interp",
               [=](caffe::LayerParameter* l) {
                 auto* p = l->mutable_interp_param();
                 if (v.zoom) p->set_zoom_factor(v.zoom);
                 if (v.shrink) p->set_shrink_factor(v.shrink);
                 if (v.height) {
                   p->set_height(v.height);
                   p->set_width(v.width);
                 }
               },
               [=](cv::dnn::LayerParams* p) {
                 if (v.zoom) {
                   // OpenCV has a factor for each direction where ours has one, so the same value
                   // goes to both.
                   p->set("zoom_factor_x", v.zoom);
                   p->set("zoom_factor_y", v.zoom);
                 }
                 if (v.height) {
                   p->set("height", v.height);
                   p->set("width", v.width);
                 }
               },
               {}, ""});
}

TEST(LayersAgainstOpenCV, BNAndLRN) {
  for (const auto& s : kShapes) {
    const std::size_t c = std::size_t(s[1]);
    auto scale = nxr_test::randomValues(c, 31, 0.5f, 2.f), shift = nxr_test::randomValues(c, 32, -1.f, 1.f);
    auto mean = nxr_test::randomValues(c, 33, -1.f, 1.f), var = nxr_test::randomValues(c, 34, 0.1f, 2.f);
    // Our BN keeps its statistics in one blob, all the means first and then all the variances: 6
    // values for 3 channels.
    std::vector<float> stats = mean;
    stats.insert(stats.end(), var.begin(), var.end());
    // OpenCV's BatchNorm with weight and bias is our BN with stored statistics.
    OracleCase bn{"BN stored", {{"data", s}}, "BN",
                  [](caffe::LayerParameter* l) {
                    // Selects the stored statistics; without it our BN would normalise by those of
                    // the batch, which OpenCV's layer does not do here.
                    l->mutable_bn_param()->set_moving_average(true);
                    l->mutable_bn_param()->set_var_eps(1e-3f);
                  },
                  [](cv::dnn::LayerParams* p) {
                    p->set("eps", 1e-3f);
                    // The two flags make OpenCV read a scale and a shift from the blobs that
                    // follow the mean and variance.
                    p->set("has_weight", true);
                    p->set("has_bias", true);
                  },
                  {scale, shift, stats}, "BatchNorm"};
    // Ours are ordered scale, shift, joined statistics; OpenCV expects mean, variance, scale,
    // shift, so the blobs are passed separately.
    compare(bn, {mean, var, scale, shift});
    // Size 1 makes each channel its own window. Size 5 is wider than the 3 channels of the first
    // shape, so there the window is cut at both ends.
    for (int size : {1, 3, 5})
      for (float beta : {0.75f, 0.5f})
        compare({"LRN across " + std::to_string(size), {{"data", s}}, "LRN",
                 [=](caffe::LayerParameter* l) {
                   l->mutable_lrn_param()->set_local_size(uint32_t(size));
                   l->mutable_lrn_param()->set_alpha(0.3f);
                   l->mutable_lrn_param()->set_beta(beta);
                   l->mutable_lrn_param()->set_k(2.f);
                 },
                 [=](cv::dnn::LayerParams* p) {
                   p->set("local_size", size);
                   p->set("alpha", 0.3f);
                   p->set("beta", beta);
                   // OpenCV's name for our k, the constant added to the scaled sum; both must be
                   // 2.
                   p->set("bias", 2.f);
                   p->set("norm_region", cv::String("ACROSS_CHANNELS"));
                 },
                 {}, ""});
    // Odd windows always fit the padded plane, so both divide the sum of squares by size x size.
    for (int size : {1, 3, 5})
      compare({"LRN within " + std::to_string(size), {{"data", s}}, "LRN",
               [=](caffe::LayerParameter* l) {
                 // Beta and k are left unset on both sides, so this also relies on the two engines
                 // having the same defaults.
                 l->mutable_lrn_param()->set_local_size(uint32_t(size));
                 l->mutable_lrn_param()->set_alpha(0.4f);
                 l->mutable_lrn_param()->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
               },
               [=](cv::dnn::LayerParams* p) {
                 p->set("local_size", size);
                 p->set("alpha", 0.4f);
                 p->set("norm_region", cv::String("WITHIN_CHANNEL"));
               },
               {}, ""});
  }
}
