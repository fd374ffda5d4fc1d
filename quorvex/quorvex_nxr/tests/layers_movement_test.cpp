// Hand cases of the data-movement layers and Interp: Slice, Flatten, Permute, Exchange, Mirror, Crop,
// ChannelShuffle, NNUpsample, Interp.
#include <gtest/gtest.h>

#include <numeric>

#include "layer_runner.h"
#include "model_builder.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::inputNet;
using nxr_test::LayerRunner;
using Shape = std::array<uint64_t, 4>;

namespace {

// Runs the layers that move or resample values on tiny nets with results worked out by hand. Most
// inputs hold 0, 1, 2, ... in flat N, C, H, W order, so an output value names the input element
// that landed there, and a wrong offset or stride shows at once. A test describes the net, lets a
// LayerRunner build it, sets the input, runs forward and then reads shapes and blobs by name.
// Settings a layer must refuse are checked by build returning false, with no forward after it.
std::vector<float> iota(std::size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.f);
  return v;
}

// Builds `net`, feeds 0, 1, 2, ... into "data" and runs it; empty runner state when it does not build.
bool runIota(LayerRunner* r, const caffe::NetParameter& net, std::size_t count) {
  // Leaving here keeps setInput and forward off a net that was not built; callers wrap the result
  // in ASSERT_TRUE, so no blob is read after a failure.
  if (!r->build(net)) return false;
  // The count is given by hand and has to equal the product of the four input sizes, as 1 x 6 x 1
  // x 2 = 12.
  r->setInput("data", iota(count));
  r->forward();
  return true;
}

}  // namespace

TEST(SliceLayer, PointsEqualPartsAndTheDefaultAxis) {
  {
    caffe::NetParameter net = inputNet(1, 6, 1, 2);
    auto* p = addLayer(&net, "s", "Slice", {"data"}, {"a", "b", "c"})->mutable_slice_param();
    p->set_axis(1);
    // Two points make three tops: channels [0, 2), [2, 5) and [5, 6). At two values per channel, b
    // starts at flat index 4 and c at 10.
    p->add_slice_point(2);
    p->add_slice_point(5);
    LayerRunner r;
    ASSERT_TRUE(runIota(&r, net, 12));
    EXPECT_EQ(r.shape("a"), (Shape{1, 2, 1, 2}));
    EXPECT_EQ(r.shape("b"), (Shape{1, 3, 1, 2}));
    EXPECT_EQ(r.blob("b"), (std::vector<float>{4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(r.blob("c"), (std::vector<float>{10, 11}));
  }
  {
    caffe::NetParameter net = inputNet(2, 6, 1, 1);
    // With slice_dim naming the axis and no points, six channels divide evenly into 2 + 2 + 2. Top
    // c takes channels 4 and 5 of both items, hence 4, 5 and then 6 + 4 = 10, 11.
    addLayer(&net, "s", "Slice", {"data"}, {"a", "b", "c"})->mutable_slice_param()->set_slice_dim(1);
    LayerRunner r;
    ASSERT_TRUE(runIota(&r, net, 12));
    EXPECT_EQ(r.shape("c"), (Shape{2, 2, 1, 1}));
    EXPECT_EQ(r.blob("c"), (std::vector<float>{4, 5, 10, 11}));
  }
  caffe::NetParameter net = inputNet(4, 3, 1, 1);
  addLayer(&net, "s", "Slice", {"data"}, {"a", "b"});  // no axis: along N
  LayerRunner r;
  ASSERT_TRUE(runIota(&r, net, 12));
  EXPECT_EQ(r.shape("a"), (Shape{2, 3, 1, 1}));
  // The second half starts at item 2, flat index 2 x 3 = 6. Three channels could not be halved, so
  // a split along C would not build at all.
  EXPECT_EQ(r.blob("b"), (std::vector<float>{6, 7, 8, 9, 10, 11}));
}

TEST(SliceLayer, SplitsThatDoNotFitAreRefused) {
  struct Case {
    std::vector<uint32_t> points;
    int tops;
  };
  // Six channels do not divide by 4 tops; one point is given where 3 tops need two; the points
  // decrease; a point at 6 leaves the last top empty; a point at 0 leaves the first one empty.
  const Case cases[] = {{{}, 4}, {{2}, 3}, {{3, 2}, 3}, {{2, 6}, 3}, {{0}, 2}};
  for (const Case& c : cases) {
    caffe::NetParameter net = inputNet(1, 6, 1, 1);
    std::vector<std::string> tops;
    for (int i = 0; i < c.tops; ++i) tops.push_back("t" + std::to_string(i));
    auto* p = addLayer(&net, "s", "Slice", {"data"}, tops)->mutable_slice_param();
    p->set_axis(1);
    for (uint32_t v : c.points) p->add_slice_point(v);
    LayerRunner r;
    EXPECT_FALSE(r.build(net)) << c.tops << " tops, " << c.points.size() << " points";
  }
  caffe::NetParameter inPlace = inputNet(1, 6, 1, 1);
  // Six channels halve evenly, so the only thing to refuse is a top that shares its name with the
  // bottom.
  addLayer(&inPlace, "s", "Slice", {"data"}, {"data", "b"})->mutable_slice_param()->set_axis(1);
  LayerRunner r;
  EXPECT_FALSE(r.build(inPlace));
}

TEST(FlattenAndPermute, ShapesAndValues) {
  {
    caffe::NetParameter net = inputNet(2, 3, 4, 5);
    // Axes from 2 on fold into one: 4 x 5 = 20, and the freed last size becomes 1.
    addLayer(&net, "f", "Flatten", {"data"}, {"y"})->mutable_flatten_param()->set_axis(2);
    LayerRunner r;
    ASSERT_TRUE(runIota(&r, net, 120));
    EXPECT_EQ(r.shape("y"), (Shape{2, 3, 20, 1}));
    // Equal pointers mean that Flatten copies nothing: y is a view of data, and a write to either
    // shows in both.
    EXPECT_EQ(r.net().findTensor("y")->data(), r.net().findTensor("data")->data());
    EXPECT_EQ(r.blob("y"), iota(120));
  }
  caffe::NetParameter net = inputNet(1, 2, 2, 3);
  auto* p = addLayer(&net, "p", "Permute", {"data"}, {"y"})->mutable_permute_param();
  // Output axis i takes the size of input axis order[i], so (1, 2, 2, 3) becomes (1, 2, 3, 2).
  for (uint32_t o : {0, 2, 3, 1}) p->add_order(o);
  LayerRunner r;
  ASSERT_TRUE(runIota(&r, net, 12));
  EXPECT_EQ(r.shape("y"), (Shape{1, 2, 3, 2}));
  // y(n, h, w, c) = x(n, c, h, w): channels become the innermost axis.
  EXPECT_EQ(r.blob("y"), (std::vector<float>{0, 6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11}));
  // An order must name each of the four axes once: these have an entry too few, a repeated 1, and
  // a 4 that is out of range.
  for (const std::vector<uint32_t>& bad : {std::vector<uint32_t>{0, 1, 2}, {0, 1, 1, 2}, {0, 1, 2, 4}}) {
    caffe::NetParameter b = inputNet(1, 2, 2, 3);
    auto* q = addLayer(&b, "p", "Permute", {"data"}, {"y"})->mutable_permute_param();
    for (uint32_t o : bad) q->add_order(o);
    LayerRunner rb;
    EXPECT_FALSE(rb.build(b));
  }
}

TEST(ExchangeAndMirror, TransposeAndReverseRows) {
  {
    caffe::NetParameter net = inputNet(1, 2, 3, 4);
    addLayer(&net, "e", "Exchange", {"data"}, {"y"});
    LayerRunner r;
    ASSERT_TRUE(runIota(&r, net, 24));
    // The last axis moves to the front and the others keep their order.
    EXPECT_EQ(r.shape("y"), (Shape{4, 1, 2, 3}));
    auto y = r.blob("y");
    // Each w now owns a run of 1 x 2 x 3 = 6 values that lay 4 apart in the input. For w = 1, row
    // = 1, y[7] is 1 x 4 + 1 = 5.
    for (int w = 0; w < 4; ++w)
      for (int row = 0; row < 6; ++row) ASSERT_EQ(y[w * 6 + row], float(row * 4 + w));
  }
  caffe::NetParameter net = inputNet(1, 1, 2, 3);
  addLayer(&net, "m", "Mirror", {"data"}, {"y"});
  LayerRunner r;
  ASSERT_TRUE(runIota(&r, net, 6));
  EXPECT_EQ(r.blob("y"), (std::vector<float>{2, 1, 0, 5, 4, 3}));
  caffe::NetParameter inPlace = inputNet(1, 1, 2, 3);
  // The mirror that just worked is refused once top and bottom are the same blob.
  addLayer(&inPlace, "m", "Mirror", {"data"}, {"data"});
  LayerRunner ri;
  EXPECT_FALSE(ri.build(inPlace));
}

TEST(CropLayer, CentredWindowAndItsBounds) {
  caffe::NetParameter net = inputNet(1, 2, 5, 5);
  auto* p = addLayer(&net, "c", "Crop", {"data"}, {"y"})->mutable_crop_param();
  // The window starts at (5 - 2) / 2 = 1, rounded down, in both directions. Its first value is 1 x
  // 5 + 1 = 6, and the second channel adds 25, giving 31.
  p->set_crop_h(2);
  p->set_crop_w(2);
  LayerRunner r;
  ASSERT_TRUE(runIota(&r, net, 50));
  EXPECT_EQ(r.shape("y"), (Shape{1, 2, 2, 2}));
  EXPECT_EQ(r.blob("y"), (std::vector<float>{6, 7, 11, 12, 31, 32, 36, 37}));
  struct Bad {
    uint32_t h, w;
    bool random;
  };
  // Too high, too wide, empty, and a window that fits but asks for a random position.
  for (const Bad& b : {Bad{6, 2, false}, Bad{2, 6, false}, Bad{0, 2, false}, Bad{2, 2, true}}) {
    caffe::NetParameter n = inputNet(1, 2, 5, 5);
    auto* q = addLayer(&n, "c", "Crop", {"data"}, {"y"})->mutable_crop_param();
    q->set_crop_h(b.h);
    q->set_crop_w(b.w);
    if (b.random) q->set_type(caffe::CropParameter::RANDOM);
    LayerRunner rb;
    EXPECT_FALSE(rb.build(n)) << b.h << "x" << b.w;
  }
}

TEST(ChannelShuffleAndUpsample, HandCases) {
  {
    caffe::NetParameter net = inputNet(1, 6, 1, 1);
    // Two groups of three, (0, 1, 2) and (3, 4, 5), are read by taking one channel from each in
    // turn.
    addLayer(&net, "s", "ChannelShuffle", {"data"}, {"y"})->mutable_channel_shuffle_param()->set_group(2);
    LayerRunner r;
    ASSERT_TRUE(runIota(&r, net, 6));
    // Channels 0..5 go to 0, 2, 4, 1, 3, 5.
    EXPECT_EQ(r.blob("y"), (std::vector<float>{0, 3, 1, 4, 2, 5}));
  }
  // The group count has to divide the six channels; 0 cannot and 4 leaves a remainder.
  for (uint32_t group : {0u, 4u}) {
    caffe::NetParameter net = inputNet(1, 6, 1, 1);
    addLayer(&net, "s", "ChannelShuffle", {"data"}, {"y"})->mutable_channel_shuffle_param()->set_group(group);
    LayerRunner r;
    EXPECT_FALSE(r.build(net)) << group;
  }
  // Resize 1 is a plain copy. Resize 2 repeats each value along the row and then the whole row, so
  // 1 x 2 becomes 2 x 4.
  for (uint32_t resize : {1u, 2u}) {
    caffe::NetParameter net = inputNet(1, 1, 1, 2);
    addLayer(&net, "u", "NNUpsample", {"data"}, {"y"})->mutable_nn_upsample_param()->set_resize(resize);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("data", {3, 7});
    r.forward();
    if (resize == 1)
      EXPECT_EQ(r.blob("y"), (std::vector<float>{3, 7}));
    else
      EXPECT_EQ(r.blob("y"), (std::vector<float>{3, 3, 7, 7, 3, 3, 7, 7}));
  }
}

TEST(InterpLayer, SizeRules) {
  struct Case {
    int zoom, shrink, height, width;
    int padBeg, padEnd;
    uint64_t h, w;
  };
  // Zoom 2 gives 33 + 32 x 1 = 65 and shrink 2 gives 32 / 2 + 1 = 17; with both set, the shrink
  // size is expected. An explicit height and width are taken as they are.
  const Case cases[] = {{2, 0, 0, 0, 0, 0, 65, 65},  {0, 2, 0, 0, 0, 0, 17, 17}, {2, 2, 0, 0, 0, 0, 17, 17},
                        {0, 0, 40, 50, 0, 0, 40, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " " << c.shrink << " " << c.height << " " << c.padBeg);
    caffe::NetParameter net = inputNet(1, 2, 33, 33);
    auto* p = addLayer(&net, "i", "Interp", {"data"}, {"y"})->mutable_interp_param();
    // A zero in the table leaves the field unset instead of storing 0.
    if (c.zoom) p->set_zoom_factor(c.zoom);
    if (c.shrink) p->set_shrink_factor(c.shrink);
    if (c.height) {
      p->set_height(c.height);
      p->set_width(c.width);
    }
    p->set_pad_beg(c.padBeg);
    p->set_pad_end(c.padEnd);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    EXPECT_EQ(r.shape("y"), (Shape{1, 2, c.h, c.w}));
  }
  {
    caffe::NetParameter net = inputNet(1, 2, 4, 4);
    // Only H and W come from the second bottom; its 7 channels do not reach the output, which
    // keeps the 2 of data.
    addInput(&net, "like", 1, 7, 9, 5);
    addLayer(&net, "i", "Interp", {"data", "like"}, {"y"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    EXPECT_EQ(r.shape("y"), (Shape{1, 2, 9, 5}));
  }
  for (int pad : {1, 0, -1}) {
    caffe::NetParameter net = inputNet(1, 2, 4, 4);
    auto* p = addLayer(&net, "i", "Interp", {"data"}, {"y"})->mutable_interp_param();
    // Pads are refused either way (positive ones would read past the input); no size at all has no mode.
    p->set_pad_end(pad);
    LayerRunner r;
    EXPECT_FALSE(r.build(net)) << pad;
  }
}

TEST(InterpLayer, AlignedCornersBilinear) {
  caffe::NetParameter net = inputNet(1, 1, 2, 2);
  addLayer(&net, "i", "Interp", {"data"}, {"y"})->mutable_interp_param()->set_zoom_factor(2);
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  r.setInput("data", {0, 2, 4, 6});
  r.forward();
  // The output is 3 x 3 and its corners equal the input corners, so the sampling step is (2 - 1) /
  // (3 - 1) = 0.5 and the centre is the mean of all four, 3.
  EXPECT_EQ(r.blob("y"), (std::vector<float>{0, 1, 2, 2, 3, 4, 4, 5, 6}));
}
