// SubpixelDown / SubpixelUp, Split, Tile and ReflectionPad on hand-worked cases, and their refusals.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;
using nxr_test::oneLayer;

namespace {

using Shape = std::array<uint64_t, 4>;

// Each value is its own flat index, so an output value tells exactly which input element it was
// taken from. Floats hold these small whole numbers exactly, which allows comparison for equality.
std::vector<float> iota(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = float(i);
  return v;
}

// Value at (n, c, h, w) of an iota tensor of `s` (N, C, H, W).
float at(const Shape& s, uint64_t n, uint64_t c, uint64_t h, uint64_t w) {
  // Flat index in N, C, H, W order: channel 1, row 0, column 1 of a 1 x 3 x 4 x 4 tensor is (1 * 4
  // + 0) * 4 + 1 = 17.
  return float(((n * s[1] + c) * s[2] + h) * s[3] + w);
}

}  // namespace

TEST(SubpixelLayers, FoldAndUnfoldAsTheChannelOrderSays) {
  struct Case {
    const char* type;
    uint32_t factor;
    std::array<int, 4> in;
    Shape out;
  };
  // Going down multiplies the channels by the factor squared and divides both sides by the factor;
  // going up does the reverse. Factor 1 has to leave shape and order as they are.
  const Case cases[] = {{"SubpixelDown", 2, {1, 3, 4, 4}, {1, 12, 2, 2}},
                        {"SubpixelDown", 1, {2, 2, 3, 5}, {2, 2, 3, 5}},
                        {"SubpixelDown", 3, {2, 2, 6, 9}, {2, 18, 2, 3}},
                        {"SubpixelUp", 2, {1, 12, 2, 2}, {1, 3, 4, 4}},
                        {"SubpixelUp", 3, {2, 9, 2, 3}, {2, 1, 6, 9}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.factor));
    const bool down = std::string(c.type) == "SubpixelDown";
    LayerRunner r;
    ASSERT_TRUE(r.build(oneLayer(c.type, c.in, [&](caffe::LayerParameter* l) {
      if (down)
        l->mutable_subpixel_down_param()->set_downsample(c.factor);
      else
        l->mutable_subpixel_up_param()->set_upsample(c.factor);
    })));
    ASSERT_EQ(r.shape("y"), c.out);
    const Shape in = {uint64_t(c.in[0]), uint64_t(c.in[1]), uint64_t(c.in[2]), uint64_t(c.in[3])};
    r.setInput("data", iota(in[0] * in[1] * in[2] * in[3]));
    r.forward();
    const auto got = r.blob("y");
    const uint64_t f = c.factor;
    // Runs along with the four loops as the flat output index, which holds because they nest in N,
    // C, H, W order.
    std::size_t i = 0;
    for (uint64_t n = 0; n < c.out[0]; ++n)
      for (uint64_t ch = 0; ch < c.out[1]; ++ch)
        for (uint64_t y = 0; y < c.out[2]; ++y)
          for (uint64_t x = 0; x < c.out[3]; ++x, ++i) {
            float want;
            if (down) {
              // Going down, the input channels vary fastest and q, the place inside the f x f
              // block, slowest. With 3 input channels, output channel 4 has q = 1 and input
              // channel 1, and q = 1 means row offset 0 and column offset 1.
              const uint64_t q = ch / in[1];
              want = at(in, n, ch % in[1], y * f + q / f, x * f + q % f);
            } else {
              // Going up, the places of a block lie next to each other, f * f channels for each
              // output channel. This differs from the order used going down, so with several
              // channels the two layers don't undo each other.
              want = at(in, n, ch * f * f + (y % f) * f + x % f, y / f, x / f);
            }
            ASSERT_EQ(got[i], want) << n << " " << ch << " " << y << " " << x;
          }
  }
  // The worked values: down channel 4 is input channel 1 at even rows, odd columns; up (1, 1, 0) reads
  // channel 6 at (0, 0).
  const auto down = nxr_test::runOnData(oneLayer("SubpixelDown", {1, 3, 4, 4}, [](caffe::LayerParameter* l) {
    l->mutable_subpixel_down_param()->set_downsample(2);
  }), iota(48));
  // Output planes are 2 x 2, so index 4 * 4 is the first value of channel 4.
  EXPECT_EQ(down[4 * 4], at({1, 3, 4, 4}, 0, 1, 0, 1));
  const auto up = nxr_test::runOnData(oneLayer("SubpixelUp", {1, 12, 2, 2}, [](caffe::LayerParameter* l) {
    l->mutable_subpixel_up_param()->set_upsample(2);
  }), iota(48));
  // Output planes are 4 x 4: 16 skips channel 0 and 4 skips the first row of channel 1.
  EXPECT_EQ(up[16 + 4], at({1, 12, 2, 2}, 0, 6, 0, 0));
}

TEST(SubpixelLayers, SizesThatDoNotDivideOrAZeroFactorDoNotLoad) {
  struct Case {
    const char* type;
    uint32_t factor;
    std::array<int, 4> in;
  };
  // A height of 5 does not divide by 2, and 6 and 4 channels are no multiples of 4 and 9. The zero
  // factor has to be caught before it is used as a divisor.
  const Case cases[] = {{"SubpixelDown", 2, {1, 3, 5, 4}}, {"SubpixelDown", 0, {1, 3, 4, 4}},
                        {"SubpixelUp", 2, {1, 6, 2, 2}}, {"SubpixelUp", 3, {1, 4, 2, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.factor));
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.build(oneLayer(c.type, c.in, [&](caffe::LayerParameter* l) {
      if (std::string(c.type) == "SubpixelDown")
        l->mutable_subpixel_down_param()->set_downsample(c.factor);
      else
        l->mutable_subpixel_up_param()->set_upsample(c.factor);
    })));
    testing::internal::GetCapturedStderr();
  }
}

TEST(SplitLayer, EveryTopReadsTheInputWithoutACopy) {
  caffe::NetParameter net;
  addInput(&net, "data", 1, 2, 3, 4);
  // The middle top bears the name of the bottom, so this also covers a Split that hands its input
  // on under the same name.
  addLayer(&net, "s", "Split", {"data"}, {"a", "data", "b"});
  addLayer(&net, "e", "Eltwise", {"a", "b"}, {"y"});
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  const auto in = nxr_test::randomValues(24, 3);
  r.setInput("data", in);
  r.forward();
  EXPECT_EQ(r.shape("a"), (Shape{1, 2, 3, 4}));
  // Equal addresses prove sharing, which equal values would not. A write through one of these
  // names would therefore be seen through the others.
  EXPECT_EQ(r.net().findTensor("a")->data(), r.net().findTensor("data")->data());
  EXPECT_EQ(r.net().findTensor("b")->data(), r.net().findTensor("data")->data());
  const auto got = r.blob("y");
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_FLOAT_EQ(got[i], 2 * in[i]);
}

TEST(TileLayer, RepeatsTheInputAlongTheAxis) {
  struct Case {
    int axis, tiles;
    Shape out;
  };
  const Shape in = {2, 4, 3, 5};
  // Covers each of the four axes, with a count of 1 as the plain copy.
  const Case cases[] = {{1, 3, {2, 12, 3, 5}}, {0, 2, {4, 4, 3, 5}}, {2, 1, {2, 4, 3, 5}}, {3, 4, {2, 4, 3, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    LayerRunner r;
    ASSERT_TRUE(r.build(oneLayer("Tile", {2, 4, 3, 5}, [&](caffe::LayerParameter* l) {
      l->mutable_tile_param()->set_axis(c.axis);
      l->mutable_tile_param()->set_tiles(c.tiles);
    })));
    ASSERT_EQ(r.shape("y"), c.out);
    r.setInput("data", iota(120));
    r.forward();
    const auto got = r.blob("y");
    std::size_t i = 0;
    for (uint64_t n = 0; n < c.out[0]; ++n)
      for (uint64_t ch = 0; ch < c.out[1]; ++ch)
        for (uint64_t y = 0; y < c.out[2]; ++y)
          for (uint64_t x = 0; x < c.out[3]; ++x, ++i) {
            std::array<uint64_t, 4> p = {n, ch, y, x};
            // Wrapping the index along the tiled axis gives the source: with 4 input channels,
            // output channel 9 reads channel 9 % 4 = 1.
            p[c.axis] %= in[c.axis];
            ASSERT_EQ(got[i], at(in, p[0], p[1], p[2], p[3]));
          }
  }
}

TEST(TileLayer, BadAxisOrCountDoesNotLoad) {
  struct Case {
    int axis, tiles;
    const char* line;
  };
  // In both axis cases the logged number is 3 minus the axis, so -1 is reported as 4 and 4 as -1.
  // Unlike Reduce, this layer does not count a negative axis from the end.
  const Case cases[] = {{-1, 2, "Invalid axis: 4"}, {4, 2, "Invalid axis: -1"}, {1, 0, "invalid tiles"},
                        {1, -3, "invalid tiles"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.build(oneLayer("Tile", {2, 4, 5, 5}, [&](caffe::LayerParameter* l) {
      l->mutable_tile_param()->set_axis(c.axis);
      l->mutable_tile_param()->set_tiles(c.tiles);
    })));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos);
  }
  // A repeat count that takes the top past the size limits is refused before it sizes memory.
  LayerRunner r;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.build(oneLayer("Tile", {1, 1, 64, 64}, [](caffe::LayerParameter* l) {
    // Repeating 64 * 64 = 4096 values 2147483647 times gives about 8.8e12 values, far beyond a
    // 32-bit count.
    l->mutable_tile_param()->set_tiles(0x7fffffff);
  })));
  testing::internal::GetCapturedStderr();
}

TEST(ReflectionPadLayer, MirrorsWithoutRepeatingTheEdge) {
  // A pad must stay below the extent it mirrors: pad 2 on a single row would read outside the plane.
  {
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.build(oneLayer("ReflectionPad", {1, 1, 1, 4}, [](caffe::LayerParameter* l) {
      // Sets both directions at once; the width of 4 would allow a pad of 2, so it is the height
      // of 1 that causes the refusal.
      l->mutable_pad_param()->set_pad(2);
    })));
    testing::internal::GetCapturedStderr();
  }
  // Row 1 2 3 4 with pad_w 2 (pad_h 0) gives 3 2 1 2 3 4 3 2.
  const auto row = nxr_test::runOnData(oneLayer("ReflectionPad", {1, 1, 1, 4}, [](caffe::LayerParameter* l) {
    l->mutable_pad_param()->set_pad_w(2);
    l->mutable_pad_param()->set_pad_h(0);
  }), {1, 2, 3, 4});
  EXPECT_EQ(row, (std::vector<float>{3, 2, 1, 2, 3, 4, 3, 2}));
  // Pad 1 on 2 x 3.
  const auto p1 = nxr_test::runOnData(oneLayer("ReflectionPad", {1, 1, 2, 3}, [&](caffe::LayerParameter* l) {
    l->mutable_pad_param()->set_pad(1);
  }), {1, 2, 3, 4, 5, 6});
  // The corners are mirrored in both directions: the top left value is 5, from row 1 and column 1
  // of the input. The edge row 1 2 3 itself appears once, between two copies of the row 4 5 6.
  EXPECT_EQ(p1, (std::vector<float>{5, 4, 5, 6, 5, 2, 1, 2, 3, 2, 5, 4, 5, 6, 5, 2, 1, 2, 3, 2}));
  // pad_w 2, pad_h 1 on 2 x 3, two planes each padded on its own.
  LayerRunner r;
  ASSERT_TRUE(r.build(oneLayer("ReflectionPad", {1, 2, 2, 3}, [&](caffe::LayerParameter* l) {
    l->mutable_pad_param()->set_pad_w(2);
    l->mutable_pad_param()->set_pad_h(1);
  })));
  // Height 2 + 2 * 1 = 4 and width 3 + 2 * 2 = 7, so each output plane has 28 values.
  EXPECT_EQ(r.shape("y"), (Shape{1, 2, 4, 7}));
  std::vector<float> two = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};
  r.setInput("data", two);
  r.forward();
  const auto got = r.blob("y");
  const std::vector<float> plane = {6, 5, 4, 5, 6, 5, 4, 3, 2, 1, 2, 3, 2, 1, 6, 5, 4, 5, 6, 5, 4, 3, 2, 1, 2, 3, 2, 1};
  for (std::size_t i = 0; i < plane.size(); ++i) {
    EXPECT_EQ(got[i], plane[i]) << i;
    // The second input plane is the first plus 10, so a border taken from the neighbouring plane
    // would be off by 10.
    EXPECT_EQ(got[28 + i], plane[i] + 10) << i;
  }
}

TEST(ReflectionPadLayer, OnlyPadWUsesPadForBothSidesAndNegativePadsDoNotLoad) {
  LayerRunner r;
  ASSERT_TRUE(r.build(oneLayer("ReflectionPad", {1, 1, 4, 4}, [](caffe::LayerParameter* l) {
    l->mutable_pad_param()->set_pad(1);
    l->mutable_pad_param()->set_pad_w(3);
  })));
  // Without pad_h the pad of 1 applies to both directions, and the pad_w of 3 has no effect: 4 + 2
  // * 1 = 6 on each side.
  EXPECT_EQ(r.shape("y"), (Shape{1, 1, 6, 6}));
  LayerRunner bad;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(bad.build(oneLayer("ReflectionPad", {1, 1, 4, 4}, [](caffe::LayerParameter* l) {
    l->mutable_pad_param()->set_pad(-1);
  })));
  testing::internal::GetCapturedStderr();
}

TEST(NetworkByteCap, BlobsThatTogetherPassTheCapAreRefusedBeforeMemory) {
  // Each blob stays inside the per-tensor limits; three of them together do not fit the network's cap.
  caffe::NetParameter net;
  addInput(&net, "data", 1, 1, 1, 128);
  auto* t = addLayer(&net, "t", "Tile", {"data"}, {"big"});
  t->mutable_tile_param()->set_axis(0);
  // 128 values repeated 2^24 times are 2^31 values, or 8 GiB as 32-bit floats. The two Scales
  // layers write new tops of the same size, which makes three such blobs.
  t->mutable_tile_param()->set_tiles(1 << 24);
  addLayer(&net, "a", "Scales", {"big"}, {"a"});
  addLayer(&net, "b", "Scales", {"a"}, {"b"});
  LayerRunner r;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.build(net));
  const std::string err = testing::internal::GetCapturedStderr();
  // The message is checked because a refusal by the limit on a single tensor would also make build
  // fail.
  EXPECT_NE(err.find("The network's blobs need more than"), std::string::npos) << err;
}

TEST(PixelShuffleLayer, ChannelGroupsBecomeBlocks) {
  const auto pixelShuffle = [](int r) {
    // r is captured by value because the returned function is used after this call has ended and
    // its argument is gone.
    return [r](caffe::LayerParameter* l) { l->mutable_pixelshuffle_param()->set_upscale_factor(r); };
  };
  // r = 2 on (1, 4, 1, 1) [a, b, c, d] gives [[a, b], [c, d]]; r = 1 copies.
  EXPECT_EQ(nxr_test::runOnData(oneLayer("PixelShuffle", {1, 4, 1, 1}, pixelShuffle(2)), {1, 2, 3, 4}),
            (std::vector<float>{1, 2, 3, 4}));
  const auto in = iota(2 * 3 * 2 * 5);
  EXPECT_EQ(nxr_test::runOnData(oneLayer("PixelShuffle", {2, 3, 2, 5}, pixelShuffle(1)), in), in);
  // Channels that are no whole number of r x r blocks are refused (the rest would go unread).
  const Shape s = {1, 8, 2, 3};
  LayerRunner r;
  ASSERT_TRUE(r.build(oneLayer("PixelShuffle", {1, 8, 2, 3}, pixelShuffle(2))));
  ASSERT_EQ(r.shape("y"), (Shape{1, 2, 4, 6}));
  r.setInput("data", iota(48));
  r.forward();
  const auto got = r.blob("y");
  // Output planes are 4 x 6. Output channel c takes the four input channels from c * 4, the row
  // within the block counting 2 and the column 1: (1, 3, 4) reads channel 4 + 2 + 0 = 6 at row 1,
  // column 2.
  for (uint64_t c = 0; c < 2; ++c)
    for (uint64_t y = 0; y < 4; ++y)
      for (uint64_t x = 0; x < 6; ++x)
        EXPECT_EQ(got[(c * 4 + y) * 6 + x], at(s, 0, c * 4 + (y % 2) * 2 + x % 2, y / 2, x / 2));
  {
    LayerRunner partial;
    testing::internal::CaptureStderr();
    // One block of 2 x 2 uses 4 of the 7 channels and leaves 3 that fill no second one.
    EXPECT_FALSE(partial.build(oneLayer("PixelShuffle", {1, 7, 2, 3}, pixelShuffle(2))));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("7 channels are no whole number of 2 x 2 blocks"),
              std::string::npos);
  }
  for (int bad : {0, -2}) {
    LayerRunner b;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(b.build(oneLayer("PixelShuffle", {1, 4, 2, 2}, pixelShuffle(bad)))) << bad;
    testing::internal::GetCapturedStderr();
  }
}

TEST(ParameterLayer, OutputsTheStoredValuesOnEveryRun) {
  struct Case {
    int batch, m, n;
    bool setBatch;
    Shape out;
  };
  // The top has the shape batch, m, n, 1. The first case leaves the batch unset and expects 1 for
  // it.
  const Case cases[] = {{1, 2, 3, false, {1, 2, 3, 1}}, {2, 3, 1, true, {2, 3, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m);
    const auto net = oneLayer("Parameter", {1, 1, 1, 1}, [&](caffe::LayerParameter* l) {
      if (c.setBatch) l->mutable_parameter_param()->set_batch(c.batch);
      l->mutable_parameter_param()->set_m(c.m);
      l->mutable_parameter_param()->set_n(c.n);
    });
    const auto stored = nxr_test::randomValues(std::size_t(c.batch * c.m * c.n), 9);
    caffe::NetParameter weights;
    // The weights are stored as a flat list; the shape of the top comes from the settings alone,
    // and the counts agree at 6 in both cases.
    nxr_test::addWeights(&weights, "l", stored, {int64_t(stored.size())});
    LayerRunner r;
    ASSERT_TRUE(r.build(net, weights));
    EXPECT_EQ(r.shape("y"), c.out);
    // The input changes from 0 to 1 between the runs while the output has to stay the same, so
    // neither the input nor an earlier run may affect the stored values.
    for (int run = 0; run < 2; ++run) {
      r.setInput("data", {float(run)});
      r.forward();
      EXPECT_EQ(r.blob("y"), stored);
    }
  }
  // n is valid here, so the refusal is due to m alone.
  for (int bad : {0, -1}) {
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.build(oneLayer("Parameter", {1, 1, 1, 1}, [&](caffe::LayerParameter* l) {
      l->mutable_parameter_param()->set_m(bad);
      l->mutable_parameter_param()->set_n(2);
    }))) << bad;
    testing::internal::GetCapturedStderr();
  }
}
