// ArgMax and GetSum (hand cases, shapes, refusals, ArgMax against a plain per-instance sort), and the settings
// and checks of Normalize and MovingAvg, which this backend does not compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_reduction.h"
#include "nxrwrapper/netmodel.h"
#include "nxrwrapper/parameters/movingavg_base_param.h"
#include "nxrwrapper/parameters/normalize_base_param.h"
#include "nxrwrapper/tensor.h"

using namespace hpc::nxrwrapper;
using nxr_test::addLayer;
using nxr_test::inputNet;
using nxr_test::LayerRunner;
using Shape = std::array<uint64_t, 4>;

namespace {

// Field order matters because the test tables fill this struct positionally: {2, true, false, 0}
// means two entries per instance, values wanted, no axis.
struct ArgMaxSettings {
  uint32_t top_k = 1;
  bool out_max_val = false;
  // Decides whether axis is written to the layer at all. An unset axis is a mode of its own,
  // searching each flattened batch item, and differs from axis 0, which searches across the batch.
  bool hasAxis = false;
  int axis = 0;
};

// Passing "data" as the top gives the layer the same blob name for input and output, which is how
// the in-place case is made.
caffe::NetParameter argMaxNet(const Shape& s, const ArgMaxSettings& a, const std::string& top = "y") {
  caffe::NetParameter net = inputNet(int(s[0]), int(s[1]), int(s[2]), int(s[3]));
  auto* p = addLayer(&net, "am", "ArgMax", {"data"}, {top})->mutable_argmax_param();
  p->set_top_k(a.top_k);
  p->set_out_max_val(a.out_max_val);
  if (a.hasAxis) p->set_axis(a.axis);
  return net;
}

// The largest top_k entries of each instance by a full sort, in NCHW terms.
std::vector<float> argMaxByFullSort(const Shape& s, const std::vector<float>& x, const ArgMaxSettings& a) {
  // Negative axes count from the end: -1 becomes 3 and -3 becomes 1.
  const int axis = a.axis < 0 ? a.axis + 4 : a.axis;
  // Without an axis the searched run is the whole C*H*W instance with nothing after it, so before
  // works out to the batch size.
  uint64_t dim = s[1] * s[2] * s[3], after = 1;
  if (a.hasAxis) {
    dim = s[axis];
    for (int d = axis + 1; d < 4; ++d) after *= s[d];
  }
  // For shape {2, 5, 3, 4} and axis 1, dim is 5 and after is 12, so before is 120 / 60 = 2.
  const uint64_t before = x.size() / (dim * after), k = a.top_k;
  // Indices and values are returned together only in the flattened mode. With an axis, out_max_val
  // replaces the indices by the values, so the output does not double.
  const bool pairs = a.out_max_val && !a.hasAxis;
  std::vector<float> out(before * after * k * (pairs ? 2 : 1));
  for (uint64_t b = 0; b < before; ++b)
    for (uint64_t i = 0; i < after; ++i) {
      std::vector<uint64_t> idx(dim);
      std::iota(idx.begin(), idx.end(), 0);
      // Entry j along the searched dimension, for the current outer block b and inner offset i;
      // neighbouring entries lie after elements apart.
      auto at = [&](uint64_t j) { return x[(b * dim + j) * after + i]; };
      // The sort is stable and the indices start ascending, so equal values keep the lower index
      // first.
      std::stable_sort(idx.begin(), idx.end(), [&](uint64_t p, uint64_t q) { return at(p) > at(q); });
      for (uint64_t j = 0; j < k; ++j) {
        if (pairs) {
          // Each instance holds its k indices, then its k values. With k = 2, instance 1 has
          // indices at 4 and 5 and values at 6 and 7. The inner offset i can be left out because
          // after is 1 in this mode.
          out[b * 2 * k + j] = float(idx[j]);
          out[b * 2 * k + k + j] = at(idx[j]);
        } else {
          // top_k takes the place of the searched dimension; the dimensions before and after it
          // keep their order.
          out[(b * k + j) * after + i] = a.out_max_val ? at(idx[j]) : float(idx[j]);
        }
      }
    }
  return out;
}

// The parameter object the model made for its only layer.
template <typename P>
P* onlyParameter(NetModel& model, const caffe::NetParameter& net) {
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. Callers therefore check the result for null, which covers both a layer count other than
  // one and a parameter of another type.
  EXPECT_TRUE(model.create({}));
  EXPECT_TRUE(model.load(net, {}));
  if (model.impl()->layerParams.size() != 1) return nullptr;
  return dynamic_cast<P*>(model.impl()->layerParams[0]);
}

}  // namespace

TEST(ArgMaxLayer, HandCases) {
  // Two images of three channels: {0.1, 0.7, 0.2} and {0.5, 0.4, 0.1}. The largest entries are at
  // 1 and 0; over the batch axis the pairs 0.1/0.5, 0.7/0.4 and 0.2/0.1 give 1, 0, 0.
  const std::vector<float> x = {0.1f, 0.7f, 0.2f, 0.5f, 0.4f, 0.1f};
  struct Case {
    const char* label;
    ArgMaxSettings a;
    Shape shape;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"largest of each image", {1, false, false, 0}, {2, 1, 1, 1}, {1, 0}},
      {"two indices then their values", {2, true, false, 0}, {2, 2, 2, 1}, {1, 2, 0.7f, 0.2f, 0, 1, 0.5f, 0.4f}},
      {"all three in order", {3, false, false, 0}, {2, 1, 3, 1}, {1, 2, 0, 0, 1, 2}},
      {"over the batch axis", {1, false, true, 0}, {1, 3, 1, 1}, {1, 0, 0}},
      {"values over the channels", {1, true, true, 1}, {2, 1, 1, 1}, {0.7f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LayerRunner r;
    ASSERT_TRUE(r.build(argMaxNet({2, 3, 1, 1}, c.a)));
    EXPECT_EQ(r.shape("y"), c.shape);
    r.setInput("data", x);
    r.forward();
    EXPECT_EQ(r.blob("y"), c.expected);
  }
}

TEST(ArgMaxLayer, AgreesWithAFullSortOfEveryInstance) {
  const Shape s = {2, 5, 3, 4};
  // The limits are included: 60 is the full 5*3*4 instance, 5 the full channel axis, and 4 the
  // full last axis reached through -1.
  const ArgMaxSettings settings[] = {
      {1, false, false, 0}, {7, true, false, 0}, {60, false, false, 0}, {3, false, true, 1}, {2, true, true, 1},
      {5, true, true, 1},   {2, false, true, 2}, {4, true, true, -1},   {2, false, true, 0}, {1, true, true, -3},
  };
  const auto x = nxr_test::randomValues(2 * 5 * 3 * 4, 17);
  for (const ArgMaxSettings& a : settings) {
    SCOPED_TRACE(testing::Message() << "top_k " << a.top_k << " max " << a.out_max_val << " axis "
                                    << (a.hasAxis ? std::to_string(a.axis) : "none"));
    LayerRunner r;
    ASSERT_TRUE(r.build(argMaxNet(s, a)));
    r.setInput("data", x);
    r.forward();
    EXPECT_EQ(r.blob("y"), argMaxByFullSort(s, x, a));
  }
}

TEST(ArgMaxLayer, Shapes) {
  struct Case {
    ArgMaxSettings a;
    Shape expected;
  };
  // In the flattened mode with values, the second dimension of 2 separates indices from values and
  // the third is top_k. With an axis only that dimension changes, so -1 turns the last 7 into 2.
  const Case cases[] = {{{5, true, false, 0}, {2, 2, 5, 1}},
                        {{3, false, true, 1}, {2, 3, 7, 7}},
                        {{2, false, true, -1}, {2, 10, 7, 2}},
                        {{1, false, false, 0}, {2, 1, 1, 1}}};
  for (const Case& c : cases) {
    LayerRunner r;
    ASSERT_TRUE(r.build(argMaxNet({2, 10, 7, 7}, c.a)));
    EXPECT_EQ(r.shape("y"), c.expected);
  }
}

// Each of these would read or write outside an instance; the network does not prepare.
TEST(ArgMaxLayer, SettingsThatDoNotFitTheInputAreRefused) {
  struct Case {
    const char* label;
    ArgMaxSettings a;
    const char* line;  // expected on standard error, when there is one
  };
  // The input is {1, 3, 2, 2}, so an instance has 12 values and axis 1 has 3; 13 and 4 are each
  // one too many. Axis -5 is reported as -1 because 4 has already been added to it.
  const Case cases[] = {
      {"top_k 0", {0, false, false, 0}, "top_k must not be less than 1, but which is: 0"},
      {"top_k above the instance", {13, false, false, 0}, "dimension of the flattened bottom blob per instance"},
      {"top_k above the axis", {4, false, true, 1}, "top_k must be less than or equal to the dimension of the axis"},
      {"axis 4", {1, false, true, 4}, "after canonical axis must be a value from [0, 4). But actually it is 4."},
      {"axis -5", {1, false, true, -5}, "But actually it is -1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::internal::CaptureStderr();
    LayerRunner r;
    EXPECT_FALSE(r.build(argMaxNet({1, 3, 2, 2}, c.a)));
    // Fetching the text also ends the capture, which has to happen before the next case starts
    // one: googletest allows a single stderr capturer at a time.
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos);
  }
  // top_k 1 on axis 1 fits this input, so the shared blob name is the only thing left to refuse.
  LayerRunner inPlace;
  EXPECT_FALSE(inPlace.build(argMaxNet({1, 3, 2, 2}, {1, false, true, 1}, "data"))) << "in place";
}

TEST(GetSumLayer, SumsEachImage) {
  {
    caffe::NetParameter net = inputNet(3, 2, 2, 2);
    addLayer(&net, "s", "GetSum", {"data"}, {"y"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    EXPECT_EQ(r.shape("y"), (Shape{3, 1, 1, 1}));
    r.setInput("data", std::vector<float>(24, 1.f));
    r.forward();
    EXPECT_EQ(r.blob("y"), (std::vector<float>{8, 8, 8}));
  }
  caffe::NetParameter net = inputNet(2, 16, 9, 12);
  addLayer(&net, "s", "GetSum", {"data"}, {"y"});
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  const auto x = nxr_test::randomValues(2 * 16 * 9 * 12, 4);
  r.setInput("data", x);
  r.forward();
  const auto y = r.blob("y");
  ASSERT_EQ(y.size(), 2u);
  const std::size_t per = x.size() / 2;
  for (std::size_t n = 0; n < 2; ++n) {
    // Summed in double so that the reference adds little rounding of its own; the tolerance is
    // relative, with a floor of 1e-4 for sums near zero.
    double expected = 0;
    for (std::size_t i = 0; i < per; ++i) expected += x[n * per + i];
    EXPECT_NEAR(y[n], expected, 1e-4 * std::max(1.0, std::fabs(expected))) << n;
  }
}

TEST(GetSumKernel, FloatAndDoubleRowsAndOtherTypesRefused) {
  const double xd[6] = {1, 2, 3, 4, 5, 6.5};
  // Starts at -1, which neither row sums to, so a row left unwritten fails the comparison.
  double yd[2] = {-1, -1};
  EXPECT_EQ(nk_row_sums(nullptr, kFloat64, 2, 3, xd, yd), kSuccess);
  EXPECT_EQ(yd[0], 6.0);
  EXPECT_EQ(yd[1], 15.5);
  // Adding 1 to 1e8f in float rounds back to 1e8f, so a plain left-to-right float sum would end at
  // 1 instead of 2.
  const float xf[4] = {1e8f, 1.f, -1e8f, 1.f};
  float yf[1] = {-1};
  EXPECT_EQ(nk_row_sums(nullptr, kFloat32, 1, 4, xf, yf), kSuccess);
  EXPECT_EQ(yf[0], 2.f) << "the partial sums do not lose the small terms";
  // The buffers and sizes are the ones that just succeeded; only the type code changes.
  for (int32_t type : {int32_t(kFloat16), int32_t(kUInt8), int32_t(kInt32)})
    EXPECT_EQ(nk_row_sums(nullptr, type, 1, 4, xf, yf), kNotImplemented) << type;
  EXPECT_EQ(nk_row_sums(nullptr, kFloat32, 1, 4, nullptr, yf), kNullPointer);
}

TEST(NormalizeParameter, ModeAndCoefficient) {
  struct Case {
    bool given;
    caffe::NormalizeParameter::NormalizeMethod mode;
    float coeff;
    uint32_t expected;
  };
  // The first case sets nothing on the layer, so its 0 and 2 are the expected defaults for the
  // coefficient and the mode.
  for (const Case& c : {Case{false, caffe::NormalizeParameter::L2, 0.f, 2}, Case{true, caffe::NormalizeParameter::L1, 0.5f, 1},
                        Case{true, caffe::NormalizeParameter::L2, 3.f, 2}}) {
    caffe::NetParameter net = inputNet(1, 3, 4, 5);
    auto* l = addLayer(&net, "n", "Normalize", {"data"}, {"y"});
    if (c.given) {
      l->mutable_normalize_param()->set_mode(c.mode);
      l->mutable_normalize_param()->set_coeff(c.coeff);
    }
    // Declared inside the loop and before p, so the model is alive for as long as its parameter
    // object is being read.
    NetModel model;
    auto* p = onlyParameter<NormalizeParameterBase>(model, net);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kernelDesc.mode, c.expected);
    EXPECT_EQ(p->kernelDesc.coeff, c.coeff);
    EXPECT_EQ(p->tops[0]->desc().ndims, 4u);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(p->tops[0]->dim(d), p->bottoms[0]->dim(d));
  }
  testing::internal::CaptureStderr();
  // An unsupported mode value does not fail: it yields 2, the same result as L2, and writes a
  // message.
  EXPECT_EQ(NormalizeParameterBase::kernelMode(3), 2u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("]Pool mode IS NOT SUPPORTED\n"), std::string::npos);
}

TEST(MovingAvgParameter, DecayDefaultsToOneAndShapesAreChecked) {
  for (bool given : {false, true}) {
    caffe::NetParameter net = inputNet(2, 3, 4, 5);
    auto* l = addLayer(&net, "m", "MovingAvg", {"data"}, {"y"});
    if (given) l->mutable_moving_avg_param()->set_decay(0.25f);
    NetModel model;
    auto* p = onlyParameter<MovingAvgParameterBase>(model, net);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kernelDesc.decay, given ? 0.25f : 1.f);
  }
  struct Case {
    int32_t bottomType, topType;
    Shape topDims;
    int32_t expected;
  };
  // The kUInt8 pair matches in type and shape, so it is the type itself that is refused. kFloat32
  // with kFloat64 shows that two accepted types must also be equal, and the last case differs only
  // in its final dimension.
  const Case cases[] = {{kFloat32, kFloat32, {5, 4, 3, 2}, kSuccess},
                        {kFloat16, kFloat16, {5, 4, 3, 2}, kSuccess},
                        {kFloat64, kFloat64, {5, 4, 3, 2}, kSuccess},
                        {kUInt8, kUInt8, {5, 4, 3, 2}, kInvalidArguments},
                        {kFloat32, kFloat64, {5, 4, 3, 2}, kInvalidArguments},
                        {kFloat32, kFloat32, {5, 4, 3, 1}, kInvalidArguments}};
  for (const Case& c : cases) {
    Tensor b("b"), t("t");
    const uint64_t dims[4] = {5, 4, 3, 2};
    b.setShapeTyped(c.bottomType, 4, dims);
    t.setShapeTyped(c.topType, 4, c.topDims.data());
    EXPECT_EQ(MovingAvgParameterBase::check(b, t), c.expected) << c.bottomType << " " << c.topType;
  }
}
