// Hand cases of the element-wise layers: ReLU, PReLU, Sigmoid, TanH, Power and Eltwise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_activation.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_eltwise.h"
#include "nxrwrapper/tensor.h"

using namespace hpc::nxrwrapper;
using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::inputNet;
using nxr_test::flatDesc;
using nxr_test::LayerRunner;
using nxr_test::runOnData;

namespace {

// Checks element-wise arithmetic and refusals at two levels. The layer tests describe a small
// network, build it, feed its inputs and compare the output blob with values worked out by hand or
// by formula. The kernel tests call the nk_ functions directly with flat descriptors, which lets
// them choose element types, null pointers and thread counts and read the status code. These four
// values cover both sides of zero and zero itself, and fill a 2 x 2 input.
const std::vector<float> kValues = {-2.f, -0.5f, 0.f, 3.f};

}  // namespace

TEST(ReLULayer, PlainLeakyAndTinySlope) {
  struct Case {
    float slope;
    std::vector<float> expected;
  };
  // A slope of 1e-31 must act as exactly 0: -2 would otherwise give -2e-31, which EXPECT_FLOAT_EQ
  // does not accept as 0 because it allows only 4 units in the last place. With 0.1, -0.5 becomes
  // -0.05.
  const Case cases[] = {{0.f, {0, 0, 0, 3}}, {1e-31f, {0, 0, 0, 3}}, {0.1f, {-0.2f, -0.05f, 0, 3}}};
  for (const Case& c : cases) {
    caffe::NetParameter net = inputNet(1, 1, 2, 2);
    addLayer(&net, "r", "ReLU", {"data"}, {"y"})->mutable_relu_param()->set_negative_slope(c.slope);
    auto y = runOnData(net, kValues);
    ASSERT_EQ(y.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(y[i], c.expected[i]) << "slope " << c.slope << " at " << i;
  }
}

TEST(ActivationLayers, InPlaceGivesTheSameValuesAsOutOfPlace) {
  for (const char* type : {"ReLU", "Sigmoid", "TanH", "Power"}) {
    SCOPED_TRACE(type);
    // The second network is copied before any layer is added, so the two differ only in the name
    // of the top.
    caffe::NetParameter apart = inputNet(1, 2, 2, 3), inplace = apart;
    addLayer(&apart, "a", type, {"data"}, {"y"});
    addLayer(&inplace, "a", type, {"data"}, {"data"});
    // With its default settings Power returns its input, and an in-place run that did nothing
    // would pass; squaring makes the values change.
    if (std::string(type) == "Power") {
      apart.mutable_layer(0)->mutable_power_param()->set_power(2.f);
      inplace.mutable_layer(0)->mutable_power_param()->set_power(2.f);
    }
    auto in = nxr_test::randomValues(12, 5);
    // Compared without tolerance, since writing over the input may not change even the last bit.
    // The in-place result is read back from "data".
    EXPECT_EQ(runOnData(apart, in), runOnData(inplace, in, "data"));
  }
}

TEST(ActivationLayers, SigmoidTanHAndPowerFollowTheirFormulas) {
  const auto in = nxr_test::randomValues(24, 7, -4.f, 4.f);
  struct Case {
    const char* type;
    float power, scale, shift;
    double (*f)(double, float, float, float);
  };
  // The expected values are computed in double. In the last case x = 1 gives (0.5 + 1.5)^3 = 8,
  // and x = -4 gives the negative base -0.5, which is defined because the exponent is whole.
  const Case cases[] = {
      {"Sigmoid", 1, 1, 0, [](double x, float, float, float) { return 1 / (1 + std::exp(-x)); }},
      {"TanH", 1, 1, 0, [](double x, float, float, float) { return std::tanh(x); }},
      {"Power", 1, 1, 0, [](double x, float, float, float) { return x; }},
      {"Power", 2, 1, 0, [](double x, float, float, float) { return x * x; }},
      {"Power", 3, 0.5f, 1.5f, [](double x, float p, float a, float b) { return std::pow(a * x + b, double(p)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.power << " " << c.scale << " " << c.shift);
    caffe::NetParameter net = inputNet(2, 3, 2, 2);
    auto* l = addLayer(&net, "a", c.type, {"data"}, {"y"});
    // The case 1, 1, 0 leaves the sub-message absent, so it also checks that those are the
    // defaults.
    if (std::string(c.type) == "Power" && (c.power != 1 || c.scale != 1 || c.shift != 0)) {
      l->mutable_power_param()->set_power(c.power);
      l->mutable_power_param()->set_scale(c.scale);
      l->mutable_power_param()->set_shift(c.shift);
    }
    auto y = runOnData(net, in);
    ASSERT_EQ(y.size(), in.size());
    // The tolerance is close to absolute for small results and relative for large ones: at y = 27
    // it is 1e-5 * 28 = 2.8e-4.
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(y[i], c.f(in[i], c.power, c.scale, c.shift), 1e-5 * (1 + std::fabs(y[i])));
  }
}

// The sigmoid over the whole float range against the formula in double: within a few units in the last place
// where it is not saturated, exactly 0 and 1 past the range, NaN kept; an element's value is the same wherever
// it lies (a tail of 1 to 3 elements or a whole vector) and on any thread count.
TEST(ActivationKernels, SigmoidHoldsOverTheWholeRange) {
  // Steps through about 6,500 values. The extra points near 88 and 89 lie on both sides of the
  // place where exp overflows a float, about 88.7.
  std::vector<float> x;
  for (float v = -120.f; v <= 120.f; v += 0.0371f) x.push_back(v);
  for (float v : {0.f, -0.f, 1e-30f, -1e-30f, 88.f, -88.f, 88.5f, -88.5f, 89.f, -89.f, 103.f, -103.f,
                  INFINITY, -INFINITY, NAN})
    x.push_back(v);
  x.push_back(0.25f);  // a count that leaves a tail
  // The fill of -1 lies outside the sigmoid's range, so an element the kernel did not write fails
  // the checks below.
  std::vector<float> y(x.size(), -1.f);
  ASSERT_EQ(nk_sigmoid_forward(nullptr, flatDesc(x.size()), x.data(), flatDesc(x.size()), y.data()), kSuccess);
  for (std::size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "sigmoid(" << x[i] << ")");
    // NaN fails every ordered comparison, so it is tested separately and skipped by the numeric
    // checks.
    if (std::isnan(x[i])) {
      EXPECT_TRUE(std::isnan(y[i]));
      continue;
    }
    const double want = 1.0 / (1.0 + std::exp(-double(x[i])));
    // At 0.5 the relative part is 2e-7, about three float steps. The 1e-38 covers results near or
    // below the smallest normal float, such as sigmoid(-88) at about 6e-39, which may come out as
    // 0.
    EXPECT_NEAR(y[i], want, 4e-7 * want + 1e-38);
    // The tolerance alone would accept slightly more than 1 or less than 0, so the range is
    // checked exactly.
    EXPECT_GE(y[i], 0.f);
    EXPECT_LE(y[i], 1.f);
  }
  // Every element again alone, at each place in a vector, and on three threads.
  void* three = nullptr;
  ASSERT_EQ(nk_context_create(&three, 3), kSuccess);
  std::vector<float> again(x.size());
  ASSERT_EQ(nk_sigmoid_forward(three, flatDesc(x.size()), x.data(), flatDesc(x.size()), again.data()), kSuccess);
  // 97 leaves a remainder of 1 when divided by 4 or 8, so successive samples move through each
  // place in a vector of that width.
  for (std::size_t i = 0; i < x.size(); i += 97) {
    float one = -1.f;
    ASSERT_EQ(nk_sigmoid_forward(nullptr, flatDesc(1), &x[i], flatDesc(1), &one), kSuccess);
    if (!std::isnan(x[i])) {
      EXPECT_EQ(one, y[i]) << "sigmoid(" << x[i] << ") alone";
    }
  }
  // Exact equality: where the work is divided between threads must not show in the values. NaN is
  // left out because it never equals itself.
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!std::isnan(x[i])) {
      ASSERT_EQ(again[i], y[i]) << "sigmoid(" << x[i] << ") on three threads";
    }
  }
  // The context comes from nk_context_create and is released here, after its last use.
  nk_desc_release(three);
}

TEST(ActivationLayers, NegativeBaseWithFractionalPowerIsNaN) {
  caffe::NetParameter net = inputNet(1, 1, 1, 1);
  addLayer(&net, "p", "Power", {"data"}, {"y"})->mutable_power_param()->set_power(0.5f);
  // The square root of -4 has no real value. It must come out as NaN, not as the root of the
  // absolute value.
  EXPECT_TRUE(std::isnan(runOnData(net, {-4.f})[0]));
}

TEST(PReLULayer, SharedAndPerChannelSlopesFromTheWeights) {
  {
    caffe::NetParameter net = inputNet(1, 2, 1, 2), w;
    addLayer(&net, "p", "PReLU", {"data"}, {"y"})->mutable_prelu_param()->set_channel_shared(true);
    nxr_test::addWeights(&w, "p", {0.25f}, {1});
    // One slope serves both channels: -4 * 0.25 = -1 in each, and positive values pass unchanged.
    auto y = runOnData(net, {-4, 4, -4, 4}, "y", w);
    EXPECT_EQ(y, (std::vector<float>{-1, 4, -1, 4}));
  }
  caffe::NetParameter net = inputNet(2, 2, 1, 2), w;
  addLayer(&net, "p", "PReLU", {"data"}, {"y"});
  // Channel 0 uses 0.5 and channel 1 uses -1, and the pair starts again for the second batch item:
  // its -4 gives -2 in channel 0 and 4 in channel 1. A slope index that kept running across the
  // batch would go past the two weights.
  nxr_test::addWeights(&w, "p", {0.5f, -1.f}, {2});
  auto y = runOnData(net, {-2, 2, -2, 2, -4, 1, -4, 1}, "y", w);
  EXPECT_EQ(y, (std::vector<float>{-1, 2, 2, 2, -2, 1, 4, 1}));
  // The slope count is part of the weights file.
  caffe::NetParameter shortWeights;
  // Without channel_shared two channels need two slopes, so a single one makes the build fail.
  nxr_test::addWeights(&shortWeights, "p", {0.5f}, {1});
  LayerRunner r;
  EXPECT_FALSE(r.build(net, shortWeights));
}

TEST(ActivationKernels, TypesWithoutArithmeticAreRefusedNotSkipped) {
  float x[4] = {-1, 2, -3, 4}, y[4] = {9, 9, 9, 9};
  const float slope = 0.5f;
  // Quantised and double tensors are not computed here: the kernels say so instead of leaving y as it was.
  EXPECT_EQ(nk_relu_forward(nullptr, false, 0.f, flatDesc(4, kUInt8), x, flatDesc(4, kUInt8), y), kNotSupported);
  // Four doubles need 32 bytes and these arrays hold 16, so the type has to be refused before any
  // element is touched.
  EXPECT_EQ(nk_prelu_forward(nullptr, true, &slope, flatDesc(4, kFloat64), x, flatDesc(4, kFloat64), y),
            kNotSupported);
  EXPECT_EQ(nk_sigmoid_forward(nullptr, flatDesc(4, kFloat16), x, flatDesc(4, kFloat16), y), kNotSupported);
  EXPECT_EQ(nk_tanh_forward(nullptr, flatDesc(4, kUInt8), x, flatDesc(4, kUInt8), y), kNotSupported);
  EXPECT_EQ(y[0], 9.f);
  // An output smaller than the input is refused before anything is written.
  EXPECT_EQ(nk_relu_forward(nullptr, false, 0.f, flatDesc(4), x, flatDesc(2), y), kMismatchedDimensions);
  // The shapes and types agree here, so the null input is the only cause for refusal.
  EXPECT_EQ(nk_relu_forward(nullptr, false, 0.f, flatDesc(4), nullptr, flatDesc(4), y), kNullPointer);
  // Only power is set. The results 9 and 4 also show that a fresh descriptor has scale 1 and shift
  // 0.
  NkPowerDesc d;
  d.power = 2;
  double xd[2] = {3, -2}, yd[2];
  ASSERT_EQ(nk_power_forward(nullptr, &d, flatDesc(2, kFloat64), xd, flatDesc(2, kFloat64), yd), kSuccess);
  EXPECT_EQ(yd[0], 9.0);
  EXPECT_EQ(yd[1], 4.0);
  // A null descriptor has a status of its own, distinct from the one for null data.
  EXPECT_EQ(nk_power_forward(nullptr, nullptr, flatDesc(2, kFloat64), xd, flatDesc(2, kFloat64), yd),
            kNullDescriptor);
}

TEST(EltwiseLayer, SumProductAndMaximum) {
  const std::vector<float> a = {1, -2, 3, 0.5f}, b = {4, 5, -6, 2}, c = {0, 7, 1, -1};
  struct Case {
    caffe::EltwiseParameter::EltwiseOp op;
    std::vector<float> coeffs;
    int inputs;
    std::vector<float> expected;
  };
  // Without coefficients each input counts once: 1 + 4 = 5. With {2, 1, 0.5} the second element is
  // 2 * -2 + 5 + 0.5 * 7 = 4.5, and the product there is -2 * 5 * 7 = -70.
  const Case cases[] = {
      {caffe::EltwiseParameter::SUM, {}, 2, {5, 3, -3, 2.5f}},
      {caffe::EltwiseParameter::SUM, {1, -1}, 2, {-3, -7, 9, -1.5f}},
      {caffe::EltwiseParameter::SUM, {2, 1, 0.5f}, 3, {6, 4.5f, 0.5f, 2.5f}},
      {caffe::EltwiseParameter::PROD, {}, 3, {0, -70, -18, -1}},
      {caffe::EltwiseParameter::MAX, {}, 3, {4, 7, 3, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "op " << int(k.op) << " inputs " << k.inputs);
    caffe::NetParameter net = inputNet(1, 1, 2, 2);
    addInput(&net, "b", 1, 1, 2, 2);
    addInput(&net, "c", 1, 1, 2, 2);
    std::vector<std::string> bottoms = {"data", "b", "c"};
    // Cuts the list to the inputs the case uses. "c" is still declared as a network input, but in
    // the two-input cases the layer does not read it.
    bottoms.resize(k.inputs);
    auto* p = addLayer(&net, "e", "Eltwise", bottoms, {"y"})->mutable_eltwise_param();
    p->set_operation(k.op);
    for (float v : k.coeffs) p->add_coeff(v);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("data", a);
    r.setInput("b", b);
    if (k.inputs == 3) r.setInput("c", c);
    r.forward();
    // Exact comparison works because all the inputs, coefficients and results are exactly
    // representable in binary.
    EXPECT_EQ(r.blob("y"), k.expected);
  }
}

TEST(EltwiseLayer, InputsOfAnotherSizeAreRefused) {
  caffe::NetParameter net = inputNet(1, 1, 2, 2);
  addInput(&net, "b", 1, 1, 2, 3);
  addLayer(&net, "e", "Eltwise", {"data", "b"}, {"y"});
  LayerRunner r;
  // Four elements against six: the mismatch is caught while building, before any data is set.
  EXPECT_FALSE(r.build(net));
}

TEST(EltwiseKernel, HalfPrecisionIsNotImplementedAndOtherTypesNotSupported) {
  float a[2] = {1, 2}, b[2] = {3, 4}, y[2];
  const void* xs[2] = {a, b};
  // Half precision has its own status here, unlike in the sigmoid kernel, which answers
  // kNotSupported for it. The null coefficient pointer is allowed, as the successful product below
  // shows.
  EXPECT_EQ(nk_eltwise_forward(nullptr, kEltwiseSum, 2, nullptr, flatDesc(2, kFloat16), xs, flatDesc(2, kFloat16), y),
            kNotImplemented);
  EXPECT_EQ(nk_eltwise_forward(nullptr, kEltwiseSum, 2, nullptr, flatDesc(2, kUInt8), xs, flatDesc(2, kUInt8), y),
            kNotSupported);
  // All other arguments are valid, so the unknown operation 7 alone causes the refusal.
  EXPECT_EQ(nk_eltwise_forward(nullptr, 7, 2, nullptr, flatDesc(2), xs, flatDesc(2), y), kInvalidArguments);
  // The list itself is not null; the check has to look at each entry, including those after the
  // first.
  const void* missing[2] = {a, nullptr};
  EXPECT_EQ(nk_eltwise_forward(nullptr, kEltwiseSum, 2, nullptr, flatDesc(2), missing, flatDesc(2), y), kNullPointer);
  double da[2] = {1, 2}, db[2] = {3, 5}, dy[2];
  const void* dxs[2] = {da, db};
  ASSERT_EQ(nk_eltwise_forward(nullptr, kEltwiseProd, 2, nullptr, flatDesc(2, kFloat64), dxs, flatDesc(2, kFloat64), dy),
            kSuccess);
  EXPECT_EQ(dy[1], 10.0);
}

// With "b" as the target, storing 2 * data in the output first would destroy b before it is read:
// the first element would be 2 - 2 = 0 instead of 2 * 1 - 10 = -8. The unequal coefficients also
// reveal inputs taken in the wrong order.
TEST(EltwiseLayer, OutputMayBeAnyOfTheInputs) {
  for (const char* target : {"data", "b"}) {
    caffe::NetParameter net = inputNet(1, 1, 1, 3);
    addInput(&net, "b", 1, 1, 1, 3);
    auto* p = addLayer(&net, "e", "Eltwise", {"data", "b"}, {target})->mutable_eltwise_param();
    p->add_coeff(2.f);
    p->add_coeff(-1.f);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("data", {1, 2, 3});
    r.setInput("b", {10, 20, 30});
    r.forward();
    EXPECT_EQ(r.blob(target), (std::vector<float>{-8, -16, -24})) << target;
  }
}
