// Hand cases of the joining and re-viewing layers and softmax: Concat, Reshape, Dropout, Softmax.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/parameters/reshape_base_param.h"
#include "nxrwrapper/tensor.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::inputNet;
using nxr_test::LayerRunner;
using Shape = std::array<uint64_t, 4>;

namespace {

// Counts up from start, so a value tells which element it came from. The tests use this to follow
// elements through a join or a change of shape.
std::vector<float> iota(std::size_t n, float start = 0.f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

}  // namespace

TEST(ConcatLayer, JoinsAlongTheAxisInBottomOrder) {
  struct Case {
    int axis;  // 99: concat_dim 1 instead
    Shape a, b, expected;
  };
  const Case cases[] = {
      {1, {1, 16, 8, 8}, {1, 32, 8, 8}, {1, 48, 8, 8}}, {99, {1, 2, 3, 4}, {1, 1, 3, 4}, {1, 3, 3, 4}},
      {-1, {1, 2, 3, 4}, {1, 2, 3, 1}, {1, 2, 3, 5}},  {0, {2, 2, 3, 4}, {1, 2, 3, 4}, {3, 2, 3, 4}},
      {2, {2, 2, 1, 3}, {2, 2, 2, 3}, {2, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis);
    caffe::NetParameter net;
    addInput(&net, "a", int(c.a[0]), int(c.a[1]), int(c.a[2]), int(c.a[3]));
    addInput(&net, "b", int(c.b[0]), int(c.b[1]), int(c.b[2]), int(c.b[3]));
    auto* p = addLayer(&net, "j", "Concat", {"a", "b"}, {"y"})->mutable_concat_param();
    // Only one of the two fields is set, so the marker case shows that concat_dim works alone,
    // with axis left unset.
    if (c.axis == 99)
      p->set_concat_dim(1);
    else
      p->set_axis(c.axis);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    const std::size_t na = c.a[0] * c.a[1] * c.a[2] * c.a[3], nb = c.b[0] * c.b[1] * c.b[2] * c.b[3];
    r.setInput("a", iota(na));
    // The second bottom starts at 1000, the same offset the reference below adds for elements it
    // takes from b.
    r.setInput("b", iota(nb, 1000.f));
    r.forward();
    ASSERT_EQ(r.shape("y"), c.expected);
    // Reference: walk the output and take each element from the bottom that owns its axis index.
    const int ax = c.axis == 99 ? 1 : (c.axis < 0 ? c.axis + 4 : c.axis);
    auto y = r.blob("y");
    std::size_t i = 0;
    for (uint64_t n = 0; n < c.expected[0]; ++n)
      for (uint64_t ch = 0; ch < c.expected[1]; ++ch)
        for (uint64_t h = 0; h < c.expected[2]; ++h)
          for (uint64_t w = 0; w < c.expected[3]; ++w, ++i) {
            uint64_t idx[4] = {n, ch, h, w};
            const bool fromA = idx[ax] < c.a[ax];
            const Shape& s = fromA ? c.a : c.b;
            // Past a's extent, the index is counted from the start of b. When widths 4 and 1 are
            // joined, output column 4 becomes column 0 of b, so the first such element must be
            // 1000.
            if (!fromA) idx[ax] -= c.a[ax];
            const float expected = float(((idx[0] * s[1] + idx[1]) * s[2] + idx[2]) * s[3] + idx[3]) + (fromA ? 0.f : 1000.f);
            ASSERT_EQ(y[i], expected) << i;
          }
  }
}

TEST(ConcatLayer, OtherDimensionsMustAgree) {
  caffe::NetParameter net;
  addInput(&net, "a", 1, 2, 3, 4);
  addInput(&net, "b", 1, 3, 3, 4);
  // The join runs along the width, so the channel counts 2 and 3 are in conflict. The two nets
  // after this one are refused for other reasons: a top that reuses a bottom's name, and an axis
  // beyond the four dimensions.
  addLayer(&net, "j", "Concat", {"a", "b"}, {"y"})->mutable_concat_param()->set_axis(-1);
  LayerRunner r;
  EXPECT_FALSE(r.build(net));
  caffe::NetParameter inPlace;
  addInput(&inPlace, "a", 1, 2, 3, 4);
  addInput(&inPlace, "b", 1, 2, 3, 4);
  addLayer(&inPlace, "j", "Concat", {"a", "b"}, {"b"});
  LayerRunner r1;
  EXPECT_FALSE(r1.build(inPlace));
  caffe::NetParameter bad = inputNet(1, 2, 3, 4);
  addLayer(&bad, "j", "Concat", {"data"}, {"y"})->mutable_concat_param()->set_axis(5);
  LayerRunner r2;
  EXPECT_FALSE(r2.build(bad));
}

TEST(ReshapeLayer, RuleCases) {
  struct Case {
    std::vector<int64_t> shape;
    int axis, numAxes;
    Shape expected;
  };
  // The given dimensions replace numAxes axes from axis on, and the rest are kept. A 0 copies the
  // input's size at that place, and -1 takes whatever is left. On 2 x 3 x 4 x 5, {0, -1} gives 2
  // and 120 / 2 = 60, with ones filling up to four dimensions. Axis -2 means axis 2, so {4, -1}
  // splits the last 20 values into 4 x 5.
  const Case cases[] = {{{0, -1}, 0, -1, {2, 60, 1, 1}},
                        {{0, 0, 20}, 0, -1, {2, 3, 20, 1}},
                        {{-1}, 2, 2, {2, 3, 20, 1}},
                        {{6, 2, 5}, 1, -1, {2, 6, 2, 5}},
                        {{4, -1}, -2, -1, {2, 3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " num_axes " << c.numAxes);
    caffe::NetParameter net = inputNet(2, 3, 4, 5);
    auto* p = addLayer(&net, "r", "Reshape", {"data"}, {"y"})->mutable_reshape_param();
    for (int64_t d : c.shape) p->mutable_shape()->add_dim(d);
    p->set_axis(c.axis);
    p->set_num_axes(c.numAxes);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    EXPECT_EQ(r.shape("y"), c.expected);
    // The output is a view of the input's memory.
    EXPECT_EQ(r.net().findTensor("y")->data(), r.net().findTensor("data")->data());
    r.setInput("data", iota(120));
    r.forward();
    EXPECT_EQ(r.blob("y"), iota(120));
  }
}

TEST(ReshapeLayer, RulesThatCannotHoldTheInputAreRefused) {
  // In order: two inferred sizes, a negative size other than -1, 120 values that don't divide by
  // 7, a product of 144, five dimensions, and a 0 with no input axis to copy. In the last, (2^61 +
  // 15) * 8 is 2^64 + 120, which 64 bits reduce to exactly 120, so comparing the plain product
  // would let it through.
  const std::vector<std::vector<int64_t>> shapes = {{-1, -1}, {0, -2}, {7, -1}, {2, 3, 4, 6}, {0, 0, 0, 0, 1}, {0, 0, 0, 0},
                                                     {(int64_t(1) << 61) + 15, 8}};
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    caffe::NetParameter net = inputNet(2, 3, 4, 5);
    auto* p = addLayer(&net, "r", "Reshape", {"data"}, {"y"})->mutable_reshape_param();
    for (int64_t d : shapes[k]) p->mutable_shape()->add_dim(d);
    // The case is picked by its place in the list, so a new shape has to go after it or this
    // number must change.
    if (k == 5) p->set_axis(1);  // copies past the last dimension
    // k == 6: a product that wraps around to the input's count
    LayerRunner r;
    EXPECT_FALSE(r.build(net)) << "case " << k;
  }
}

TEST(DropoutLayer, OutputIsTheInputWhateverTheRatio) {
  for (float ratio : {0.f, 0.5f, 0.9f}) {
    caffe::NetParameter net = inputNet(1, 2, 2, 2);
    addLayer(&net, "d", "Dropout", {"data"}, {"y"})->mutable_dropout_param()->set_dropout_ratio(ratio);
    // A second layer reads the Dropout output, which shows that it also reaches later layers and
    // not only the caller.
    addLayer(&net, "s", "Sigmoid", {"y"}, {"z"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    auto in = nxr_test::randomValues(8, 3);
    r.setInput("data", in);
    r.forward();
    EXPECT_EQ(r.blob("y"), in);
    EXPECT_NEAR(r.blob("z")[0], 1 / (1 + std::exp(-in[0])), 1e-6);
  }
}

TEST(SoftmaxLayer, HandCaseAndEveryAxis) {
  {
    caffe::NetParameter net = inputNet(1, 2, 1, 1);
    addLayer(&net, "s", "Softmax", {"data"}, {"y"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    // The exponentials are 1 and 3, so the shares are 1/4 and 3/4. No axis is set, and the result
    // shows that the channels are normalised by default.
    r.setInput("data", {0.f, std::log(3.f)});
    r.forward();
    auto y = r.blob("y");
    EXPECT_NEAR(y[0], 0.25f, 1e-6);
    EXPECT_NEAR(y[1], 0.75f, 1e-6);
  }
  const Shape s = {2, 3, 4, 5};
  const auto in = nxr_test::randomValues(120, 11, -30.f, 30.f);
  // Negative axes count from the end, so -4 normalises over the batch. Axis 0 written as such is
  // missing on purpose of this list's checks: the layer is expected to refuse it, as
  // AxisWithoutAValidViewIsRefused shows.
  for (int axis : {1, 2, 3, -1, -3, -4}) {
    SCOPED_TRACE(testing::Message() << "axis " << axis);
    caffe::NetParameter net = inputNet(2, 3, 4, 5);
    addLayer(&net, "s", "Softmax", {"data"}, {"y"})->mutable_softmax_param()->set_axis(axis);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("data", in);
    r.forward();
    auto y = r.blob("y");
    const int a = axis < 0 ? axis + 4 : axis;
    // inner is the distance between neighbours along the axis and outer the number of blocks
    // before it. For axis 2 of 2 x 3 x 4 x 5 they are 5 and 6, so element c of a group sits at (o
    // * 4 + c) * 5 + i.
    uint64_t inner = 1, outer = 1;
    for (int d = a + 1; d < 4; ++d) inner *= s[d];
    for (int d = 0; d < a; ++d) outer *= s[d];
    for (uint64_t o = 0; o < outer; ++o)
      for (uint64_t i = 0; i < inner; ++i) {
        // Subtracting the group's largest value leaves the ratios unchanged and keeps each
        // exponent at or below 0. The start value of -1e30 lies far below the inputs, which stay
        // within -30 to 30.
        double m = -1e30, sum = 0;
        for (uint64_t c = 0; c < s[a]; ++c) m = std::max(m, double(in[(o * s[a] + c) * inner + i]));
        for (uint64_t c = 0; c < s[a]; ++c) sum += std::exp(in[(o * s[a] + c) * inner + i] - m);
        for (uint64_t c = 0; c < s[a]; ++c) {
          const std::size_t k = (o * s[a] + c) * inner + i;
          ASSERT_NEAR(y[k], std::exp(in[k] - m) / sum, 1e-6);
        }
      }
  }
}

TEST(SoftmaxLayer, AxisWithoutAValidViewIsRefused) {
  for (int axis : {0, 4, -5, -9}) {
    caffe::NetParameter net = inputNet(1, 2, 1, 1);
    addLayer(&net, "s", "Softmax", {"data"}, {"y"})->mutable_softmax_param()->set_axis(axis);
    LayerRunner r;
    EXPECT_FALSE(r.build(net)) << axis;
  }
}

TEST(ViewLayers, MemoryOfAViewStaysUntilItsLastReader) {
  // v is a view of a; b is made while v is still needed, so b must not take a's block.
  caffe::NetParameter net = inputNet(1, 2, 2, 2);
  addLayer(&net, "a", "Sigmoid", {"data"}, {"a"});
  addLayer(&net, "f", "Flatten", {"a"}, {"v"});
  // The shape {0, -1} keeps the batch of 1 and gathers the other 8 values, so w is a view of the
  // view v. This makes the chain two views deep, and w still has to lead back to a's memory.
  auto* shape = addLayer(&net, "r", "Reshape", {"v"}, {"w"})->mutable_reshape_param()->mutable_shape();
  shape->add_dim(0);
  shape->add_dim(-1);
  addLayer(&net, "b", "TanH", {"w"}, {"b"});
  // Passing b through Dropout puts a view on the other operand too, so b's memory must also last
  // until the sum has read b2.
  addLayer(&net, "d", "Dropout", {"b"}, {"b2"});
  addLayer(&net, "e", "Eltwise", {"b2", "v"}, {"y"});
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  EXPECT_EQ(r.net().findTensor("w")->data(), r.net().findTensor("a")->data());
  EXPECT_NE(r.net().findTensor("b")->data(), r.net().findTensor("a")->data());
  const auto in = nxr_test::randomValues(8, 17);
  r.setInput("data", in);
  r.forward();
  auto y = r.blob("y");
  ASSERT_EQ(y.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    const double s = 1 / (1 + std::exp(-double(in[i])));
    // The sum needs a and b intact at the same time. Had b been written over a, v would read
    // tanh(s) as well and the result would be 2 * tanh(s) instead of tanh(s) + s.
    EXPECT_NEAR(y[i], std::tanh(s) + s, 1e-6) << i;
  }
}

TEST(ReshapeRule, HugeRequestedDimensionsDoNotWrapAround) {
  hpc::nxrwrapper::ReshapeParameterBase p;
  p.shape = {(int64_t(1) << 61) + 15, 8};  // their product wraps to 120
  hpc::nxrwrapper::Tensor bottom("b");
  // The rule is called directly here, and sizes go from the innermost dimension outwards: width 5,
  // height 4, 3 channels, batch 2. That makes 120 values, the number the wrapped product would
  // match.
  bottom.setShape(5, 4, 3, 2);
  uint64_t out[4];
  EXPECT_EQ(p.outputShape(bottom, out), hpc::nxrwrapper::kInvalidArguments);
  p.shape = {0, -1};
  ASSERT_EQ(p.outputShape(bottom, out), hpc::nxrwrapper::kSuccess);
  // The result uses the same innermost-first order, so index 2 is the channel count: the batch of
  // 2 is copied and 120 / 2 = 60 is left.
  EXPECT_EQ(out[2], 60u);
}
