// ReLU6, HSwish, Abs and Axpy: hand cases, the ReLU6 slope setting, refused element types and shapes, and
// the three unary types against OpenCV dnn's "ReLU6", "HardSwish" and "AbsVal" (relative error 1e-4).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_pointwise.h"
#include "nxrwrapper/netmodel.h"
#include "nxrwrapper/parameters/pointwise_base_param.h"
#include "nxrwrapper/tensor.h"

using namespace hpc::nxrwrapper;
using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::inputNet;
using nxr_test::flatDesc;
using nxr_test::LayerRunner;

namespace {

// Feeds the values as one row of a 1 x 1 x 1 x N blob through a single layer. With inPlace the top
// takes the name of the input, so the layer writes its result over the data it reads, and the
// result is read back under that name.
std::vector<float> runUnary(const std::string& type, const std::vector<float>& in, float slope = 0.f,
                            bool inPlace = false) {
  caffe::NetParameter net = inputNet(1, 1, 1, int(in.size()));
  const std::string top = inPlace ? "data" : "y";
  auto* l = addLayer(&net, "l", type, {"data"}, {top});
  // A slope of 0 leaves the setting untouched, so those runs also cover the default of the layer.
  if (slope != 0.f) l->mutable_relu6_param()->set_negative_slope(slope);
  SCOPED_TRACE(type);
  return nxr_test::runOnData(net, in, top);
}

// Gives the raw bits of a float, since -0.f == 0.f holds and a NaN equals nothing, so ordinary
// comparison can't show the sign of either. memcpy avoids reading the float through a pointer of
// another type.
uint32_t bitsOf(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

TEST(ReLU6Layer, ClampsToSixWithAnOptionalNegativeSlope) {
  struct Case {
    float slope;
    bool inPlace;
    std::vector<float> expected;
  };
  const std::vector<float> in = {-2.f, 3.f, 7.f, 0.f, 6.f};
  // The slope applies to negative values only: -2 * 0.1 = -0.2 and -2 * -0.5 = 1. A slope of 1e-31
  // has to act as exactly 0, because -2e-31 is far more than the few representable steps from 0
  // that EXPECT_FLOAT_EQ allows.
  const Case cases[] = {{0.f, false, {0, 3, 6, 0, 6}},
                        {0.1f, false, {-0.2f, 3, 6, 0, 6}},
                        {1e-31f, false, {0, 3, 6, 0, 6}},
                        {-0.5f, true, {1.f, 3, 6, 0, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slope " << c.slope << (c.inPlace ? " in place" : ""));
    const auto y = runUnary("ReLU6", in, c.slope, c.inPlace);
    ASSERT_EQ(y.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_FLOAT_EQ(y[i], c.expected[i]) << i;
  }
}

TEST(ReLU6Parameter, SlopeTensorHoldsTheSlopeOnlyWhenItMatters) {
  struct Case {
    float slope;
    bool held;
  };
  // The same tiny slope as in the clamp test counts as none, while a negative slope is kept like a
  // positive one.
  for (const Case& c : {Case{0.f, false}, Case{1e-31f, false}, Case{0.1f, true}, Case{-2.f, true}}) {
    SCOPED_TRACE(c.slope);
    caffe::NetParameter net = inputNet(1, 2, 3, 3);
    addLayer(&net, "r", "ReLU6", {"data"}, {"y"})->mutable_relu6_param()->set_negative_slope(c.slope);
    NetModel model;
    ASSERT_TRUE(model.create({}));
    ASSERT_TRUE(model.load(net, {}));
    ASSERT_EQ(model.impl()->layerParams.size(), 1u);
    // The cast yields null if the layer created some other parameter type, so it is checked before
    // p is used.
    auto* p = dynamic_cast<ReLU6ParameterBase*>(model.impl()->layerParams[0]);
    ASSERT_NE(p, nullptr);
    // The slope comes from the layer's settings and must not be counted as a weight to be loaded.
    EXPECT_EQ(p->weightCount(), 0u);
    if (!c.held) {
      EXPECT_EQ(p->slopeTensor.count(), 0u);
      continue;
    }
    ASSERT_EQ(p->slopeTensor.count(), 1u);
    ASSERT_NE(p->slopeTensor.dataAs<float>(), nullptr);
    EXPECT_FLOAT_EQ(*p->slopeTensor.dataAs<float>(), c.slope);
    // The slope is held twice, as the one stored value and as the scale of the descriptor, and
    // both have to agree.
    EXPECT_FLOAT_EQ(p->slopeTensor.desc().scale, c.slope);
    EXPECT_EQ(p->slopeTensor.desc().zeroPoint, 0);
  }
}

TEST(HSwishAndAbsLayers, HandValues) {
  const std::vector<float> in = {-4.f, -3.f, -1.f, 0.f, 1.f, 3.f, 5.f, -0.f};
  const auto h = runUnary("HSwish", in);
  // The values follow x * clamp(x + 3, 0, 6) / 6: -1 * 2 / 6 = -1/3, 1 * 4 / 6 = 2/3, and from 3
  // upwards the factor is 6 / 6, so 5 stays 5.
  const std::vector<float> hExpected = {0, 0, -1.f / 3, 0, 2.f / 3, 3, 5, 0};
  ASSERT_EQ(h.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_NEAR(h[i], hExpected[i], 1e-6) << i;

  // -1e-38 lies below the smallest normal float, so a kernel that flushes such values to zero
  // would fail here. Minus zero, infinity and NaN check that the sign is removed without a
  // comparison deciding it.
  const auto a = runUnary("Abs", {-2.5f, 2.5f, -0.f, -1e-38f, -INFINITY, -NAN});
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0], 2.5f);
  EXPECT_EQ(a[1], 2.5f);
  EXPECT_EQ(bitsOf(a[2]), 0u) << "minus zero becomes plus zero";
  EXPECT_EQ(a[3], 1e-38f);
  EXPECT_EQ(a[4], INFINITY);
  EXPECT_TRUE(std::isnan(a[5]));
  // A NaN can't be compared by value, so the top bit shows that its sign was cleared too.
  EXPECT_EQ(bitsOf(a[5]) >> 31, 0u);
  EXPECT_EQ(runUnary("Abs", {-1.5f, 2.f}, 0.f, true), (std::vector<float>{1.5f, 2.f}));
}

// No element type other than 32-bit float is computed; none may be passed over as done.
TEST(PointwiseKernels, OtherElementTypesAreRefusedNotSkipped) {
  // The sevens in y are a marker: if they survive a refused call, the kernel wrote nothing before
  // returning.
  float x[4] = {-1, 2, -3, 4}, y[4] = {7, 7, 7, 7};
  for (int32_t type : {int32_t(kFloat16), int32_t(kFloat64), int32_t(kUInt8), int32_t(kInt32)}) {
    SCOPED_TRACE(type);
    // Four 64-bit values would take 32 bytes while x and y hold 16, so the type has to be refused
    // before either buffer is touched.
    const TensorDesc d = flatDesc(4, type);
    EXPECT_EQ(nk_relu6_run(nullptr, d, x, nullptr, d, y), kNotSupported);
    EXPECT_EQ(nk_hswish_run(nullptr, d, x, d, y), kNotSupported);
    EXPECT_EQ(nk_abs_run(nullptr, d, x, d, y), kNotSupported);
    EXPECT_EQ(nk_axpy_run(nullptr, d, x, d, x, d, x, d, y), kNotSupported);
    for (float v : y) EXPECT_EQ(v, 7.f);
  }
  // With a supported type, the refusals below come from the element count or the missing pointers
  // instead.
  const TensorDesc four = flatDesc(4, kFloat32), three = flatDesc(3, kFloat32);
  EXPECT_EQ(nk_relu6_run(nullptr, four, x, nullptr, three, y), kMismatchedDimensions);
  EXPECT_EQ(nk_abs_run(nullptr, four, nullptr, four, y), kNullPointer);
  // Prepare takes its descriptors by pointer and reports a missing argument with a different code
  // than the run does. In the second call x merely fills the first argument, so that the null
  // descriptor is what gets refused.
  EXPECT_EQ(nk_abs_prepare(nullptr, &four, &four), kInvalidArguments);
  EXPECT_EQ(nk_abs_prepare(x, &four, nullptr), kInvalidArguments);
}

TEST(AxpyLayer, ScalesXPerChannelAndAddsYInTheShapeOfX) {
  for (int n : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "batch " << n);
    caffe::NetParameter net;
    addInput(&net, "a", n, 8, 1, 1);
    addInput(&net, "x", n, 8, 16, 16);
    addInput(&net, "y", n, 8, 16, 16);
    addLayer(&net, "axpy", "Axpy", {"a", "x", "y"}, {"out"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    EXPECT_EQ(r.shape("out"), (std::array<uint64_t, 4>{uint64_t(n), 8, 16, 16}));
    const std::size_t planes = std::size_t(n) * 8;
    const auto a = nxr_test::randomValues(planes, 1), x = nxr_test::randomValues(planes * 256, 2),
               y = nxr_test::randomValues(planes * 256, 3);
    r.setInput("a", a);
    r.setInput("x", x);
    r.setInput("y", y);
    r.forward();
    const auto out = r.blob("out");
    ASSERT_EQ(out.size(), x.size());
    // Each plane has 16 * 16 = 256 values, so i / 256 numbers the planes across the whole batch.
    // For batch 2, i = 2048 gives factor 8, the first one of the second image.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], a[i / 256] * x[i] + y[i]) << i;
  }
}

TEST(AxpyLayer, FactorsOrAddendOfAnotherShapeAreRefused) {
  struct Case {
    const char* label;
    std::array<int, 4> a, x, y;
  };
  // Each case breaks one rule: factors must be 1 x 1 per channel, with the channels and batch of
  // x, and the addend must have the shape of x. The last addend has 16 values just as x does, so
  // comparing element counts alone would not catch it.
  const Case cases[] = {{"factors per pixel", {1, 4, 2, 2}, {1, 4, 2, 2}, {1, 4, 2, 2}},
                        {"fewer channels", {1, 3, 1, 1}, {1, 4, 2, 2}, {1, 4, 2, 2}},
                        {"other batch", {2, 4, 1, 1}, {1, 4, 2, 2}, {1, 4, 2, 2}},
                        {"addend of another shape", {1, 4, 1, 1}, {1, 4, 2, 2}, {1, 4, 4, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    caffe::NetParameter net;
    addInput(&net, "a", c.a[0], c.a[1], c.a[2], c.a[3]);
    addInput(&net, "x", c.x[0], c.x[1], c.x[2], c.x[3]);
    addInput(&net, "y", c.y[0], c.y[1], c.y[2], c.y[3]);
    addLayer(&net, "axpy", "Axpy", {"a", "x", "y"}, {"out"});
    LayerRunner r;
    EXPECT_FALSE(r.build(net));
  }
  caffe::NetParameter two;
  addInput(&two, "a", 1, 4, 1, 1);
  addInput(&two, "x", 1, 4, 2, 2);
  addLayer(&two, "axpy", "Axpy", {"a", "x"}, {"out"});
  LayerRunner r;
  EXPECT_FALSE(r.build(two)) << "two bottoms";
}

TEST(PointwiseAgainstOpenCV, ReLU6HardSwishAndAbsVal) {
  struct Variant {
    const char* ours;
    const char* theirs;
  };
  const Variant variants[] = {{"ReLU6", "ReLU6"}, {"HSwish", "HardSwish"}, {"Abs", "AbsVal"}};
  const std::vector<std::array<int, 4>> shapes = {{1, 3, 5, 7}, {2, 8, 6, 6}, {1, 16, 9, 12}};
  for (const Variant& v : variants)
    for (const auto& s : shapes) {
      SCOPED_TRACE(testing::Message() << v.ours << " " << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
      caffe::NetParameter net = inputNet(s[0], s[1], s[2], s[3]);
      addLayer(&net, "l", v.ours, {"data"}, {"y"});
      LayerRunner r;
      ASSERT_TRUE(r.build(net));
      const std::size_t n = std::size_t(s[0]) * s[1] * s[2] * s[3];
      // Wide enough to reach both knees of the clamps.
      const auto values = nxr_test::randomValues(n, 11, -9.f, 9.f);
      r.setInput("data", values);
      r.forward();

      cv::dnn::LayerParams lp;
      lp.name = "l";
      lp.type = v.theirs;
      const cv::Mat expected =
          nxr_test::runOpenCVLayer(lp, {{"data", nxr_test::cvBlob({s.begin(), s.end()}, values)}});
      const auto got = r.blob("y");
      ASSERT_EQ(expected.total(), got.size());
      const float* e = expected.ptr<float>();
      // The bound is relative for magnitudes above 1 and a flat 1e-4 below that, so results near
      // zero don't demand an impossibly small error. At an expected 6 it allows 6e-4.
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_LE(std::fabs(got[i] - e[i]), 1e-4 * std::max(1.f, std::fabs(e[i]))) << i;
    }
}
