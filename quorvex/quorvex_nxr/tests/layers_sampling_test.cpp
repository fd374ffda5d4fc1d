// Unpooling (against OpenCV dnn's MaxUnpool with a mask, by hand without one), BilinearSample (by hand),
// AdaptiveBilateralSliceApply (shaped, then refused at prepare), BackwardWarp (against OpenCV dnn's FlowWarp)
// and ForwardWarp (by hand).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <opencv2/dnn.hpp>
#include <random>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;
using nxr_test::oneLayer;
using Shape = std::array<uint64_t, 4>;

namespace {

// Declares only the input blobs, in the order given, and leaves the net without layers. The tests
// append the layer afterwards with addLayer, whose bottom names must match the names passed here.
caffe::NetParameter withInputs(const std::vector<std::pair<std::string, std::array<int, 4>>>& inputs) {
  caffe::NetParameter net;
  for (const auto& in : inputs) addInput(&net, in.first, in.second[0], in.second[1], in.second[2], in.second[3]);
  return net;
}

// The first factor is converted to size_t, so the whole product is formed in that type rather than
// in int.
std::size_t countOf(const std::array<int, 4>& s) { return std::size_t(s[0]) * s[1] * s[2] * s[3]; }

void expectClose(const std::vector<float>& got, const float* want, std::size_t n, float tolerance = 1e-4f) {
  ASSERT_EQ(got.size(), n);
  for (std::size_t i = 0; i < n; ++i)
    ASSERT_NEAR(got[i], want[i], tolerance * std::max(1.f, std::fabs(want[i]))) << "value " << i;
}

}  // namespace

TEST(UnpoolingAgainstOpenCV, MaskedMaxOverATableOfWindows) {
  struct Case {
    std::array<int, 4> in;
    int kernel, stride, pad;
  };
  // OpenCV unpools one image at a time.
  const Case cases[] = {{{1, 2, 3, 3}, 2, 2, 0}, {{1, 3, 4, 5}, 3, 2, 1}, {{1, 4, 5, 4}, 3, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kernel " << c.kernel << " stride " << c.stride << " pad " << c.pad);
    // This is the pooling size formula turned round. The 4 x 5 input with kernel 3, stride 2 and
    // pad 1 gives (4 - 1) * 2 - 2 + 3 = 7 rows and (5 - 1) * 2 - 2 + 3 = 9 columns. The same
    // numbers bound the mask positions below and are the shape the layer has to report.
    const int Ho = (c.in[2] - 1) * c.stride - 2 * c.pad + c.kernel, Wo = (c.in[3] - 1) * c.stride - 2 * c.pad + c.kernel;
    // Each value's position: a random place inside its window, clipped to the output plane.
    std::mt19937 gen(7);
    // Both sides of the comparison get these same values. Batch is 1 in each case, but the mask
    // still needs one entry per value of every channel, hence its size is taken from x.
    const auto x = nxr_test::randomValues(countOf(c.in), 4);
    std::vector<float> mask(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      // Dividing by the width and taking the remainder by the height drops the channel from the
      // index, so h and w start again at 0 for each plane.
      const int h = int(i / std::size_t(c.in[3]) % std::size_t(c.in[2])), w = int(i % std::size_t(c.in[3]));
      // The clamp is needed because padding moves the first windows off the plane: with pad 1, row
      // 0 starts at 0 * 2 - 1 = -1, which becomes 0. Where the kernel is larger than the stride,
      // neighbouring windows overlap, and two values of a channel may name the same position. The
      // result then depends on which of them is kept, and the layer has to agree with OpenCV on
      // that too.
      const int r = std::clamp(h * c.stride - c.pad + int(gen() % unsigned(c.kernel)), 0, Ho - 1);
      const int col = std::clamp(w * c.stride - c.pad + int(gen() % unsigned(c.kernel)), 0, Wo - 1);
      // A position is a row-major index within one output plane, without any channel offset. The
      // largest plane here is 15 x 12, so positions stop at 179 and a float holds them exactly.
      mask[i] = float(r * Wo + col);
    }
    caffe::NetParameter net = withInputs({{"data", c.in}, {"mask", c.in}});
    // The order of the bottoms matters: the values come first and their positions second. The
    // OpenCV layer below gets its two inputs in the same order.
    auto* p = addLayer(&net, "l", "Unpooling", {"data", "mask"}, {"y"})->mutable_unpooling_param();
    p->set_kernel_size(uint32_t(c.kernel));
    p->set_stride(uint32_t(c.stride));
    p->set_pad(uint32_t(c.pad));
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    // Batch and channels pass through unchanged; only the two plane sizes follow the formula.
    EXPECT_EQ(r.shape("y"), (Shape{uint64_t(c.in[0]), uint64_t(c.in[1]), uint64_t(Ho), uint64_t(Wo)}));
    r.setInput("data", x);
    r.setInput("mask", mask);
    r.forward();

    cv::dnn::LayerParams lp;
    lp.name = "l";
    lp.type = "MaxUnpool";
    lp.set("pool_k_h", c.kernel);
    lp.set("pool_k_w", c.kernel);
    lp.set("pool_stride_h", c.stride);
    lp.set("pool_stride_w", c.stride);
    lp.set("pool_pad_h", c.pad);
    lp.set("pool_pad_w", c.pad);
    const std::vector<int> shape(c.in.begin(), c.in.end());
    const cv::Mat want = nxr_test::runOpenCVLayer(
        lp, {{"data", nxr_test::cvBlob(shape, x)}, {"mask", nxr_test::cvBlob(shape, mask)}});
    expectClose(r.blob("y"), want.ptr<float>(), want.total());
  }
}

// Without a mask the three methods differ in how one value fills its 2 x 2 window. Max writes it
// once, at the first cell, and leaves zeros elsewhere; average divides it by the window's area, so
// 1 becomes four times 0.25; tile repeats it undivided.
TEST(UnpoolingLayer, WindowMethodsWithoutAMask) {
  struct Case {
    const char* label;
    int method;  // 0 max, 1 average, 2 tile
    std::vector<float> expected;
  };
  // A 2 x 2 input, kernel 2, stride 2: a 4 x 4 output.
  const Case cases[] = {
      {"max at the window's corner", 0, {1, 0, 2, 0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 0, 0, 0}},
      {"average in quarters", 1, {.25f, .25f, .5f, .5f, .25f, .25f, .5f, .5f, .75f, .75f, 1, 1, .75f, .75f, 1, 1}},
      {"tile", 2, {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LayerRunner r;
    ASSERT_TRUE(r.build(oneLayer("Unpooling", {1, 1, 2, 2}, [&](caffe::LayerParameter* l) {
      auto* p = l->mutable_unpooling_param();
      p->set_unpool(caffe::UnpoolingParameter::UnpoolMethod(c.method));
      p->set_kernel_size(2);
      p->set_stride(2);
    })));
    r.setInput("data", {1, 2, 3, 4});
    // Twice: the output is cleared before every run, not accumulated.
    r.forward();
    // Sums left over from the first run would show in the average case, where the first cell would
    // read 0.5 instead of 0.25.
    r.forward();
    // Exact comparison works here because small whole numbers and their quarters have exact float
    // values.
    EXPECT_EQ(r.blob("y"), c.expected);
  }
}

TEST(UnpoolingLayer, OutputSizesAndUnsafeMasks) {
  struct Case {
    const char* label;
    // The setter runs after kernel 2 and stride 2 are in place, so each case adds to a valid
    // window. The window formula alone would give (2 - 1) * 2 + 2 = 4, which is the size that
    // comes back when unpool_h is set without unpool_w.
    std::function<void(caffe::UnpoolingParameter*)> set;
    Shape expected;
  } cases[] = {
      {"unpool_size alone", [](caffe::UnpoolingParameter* p) { p->set_unpool_size(7); }, {1, 1, 7, 7}},
      {"unpool_h alone takes the window formula", [](caffe::UnpoolingParameter* p) { p->set_unpool_h(7); }, {1, 1, 4, 4}},
      {"unpool_h and unpool_w", [](caffe::UnpoolingParameter* p) { p->set_unpool_h(5); p->set_unpool_w(3); }, {1, 1, 5, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LayerRunner r;
    ASSERT_TRUE(r.build(oneLayer("Unpooling", {1, 1, 2, 2}, [&](caffe::LayerParameter* l) {
      l->mutable_unpooling_param()->set_kernel_size(2);
      l->mutable_unpooling_param()->set_stride(2);
      c.set(l->mutable_unpooling_param());
    })));
    EXPECT_EQ(r.shape("y"), c.expected);
  }
  // Positions outside the output plane (negative, past the end, not a number) are skipped.
  caffe::NetParameter net = withInputs({{"data", {1, 1, 2, 2}}, {"mask", {1, 1, 2, 2}}});
  auto* p = addLayer(&net, "l", "Unpooling", {"data", "mask"}, {"y"})->mutable_unpooling_param();
  p->set_kernel_size(2);
  p->set_stride(2);
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  r.setInput("data", {1, 2, 3, 4});
  // The output plane is 4 x 4, so 16 is the first position past the end and 15 the last one
  // inside. Only the fourth value has somewhere to go.
  r.setInput("mask", {-1, 16, std::nanf(""), 15});
  r.forward();
  // The values 1, 2 and 3 must leave no trace, so everything but the last cell stays 0.
  std::vector<float> expected(16, 0.f);
  expected[15] = 4;
  EXPECT_EQ(r.blob("y"), expected);
  // A window formula that gives no output, or a mask of another size, does not load.
  for (const auto& shapes : {std::vector<std::array<int, 4>>{{1, 1, 2, 2}}, {{1, 1, 2, 2}, {1, 1, 2, 3}}}) {
    caffe::NetParameter n;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      names.push_back("in" + std::to_string(i));
      addInput(&n, names.back(), shapes[i][0], shapes[i][1], shapes[i][2], shapes[i][3]);
    }
    auto* q = addLayer(&n, "l", "Unpooling", names, {"y"})->mutable_unpooling_param();
    // Each case must fail for one reason only. The single input uses kernel 1 and pad 1, which at
    // stride 1 gives (2 - 1) * 1 - 2 + 1 = 0 rows. The pair uses kernel 2 and no pad, which gives
    // a usable output size, so the mask's width of 3 against 2 is what stops the load.
    q->set_kernel_size(shapes.size() == 1 ? 1 : 2);
    q->set_pad(shapes.size() == 1 ? 1 : 0);
    LayerRunner bad;
    // A refused load is expected here, so its messages are kept out of the test log. The matching
    // GetCapturedStderr call ends the capture and has to come before the next round starts
    // another.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bad.build(n)) << shapes.size();
    testing::internal::GetCapturedStderr();
  }
}

TEST(BilinearSampleLayer, GridsAtTheCentreTheIdentityAndOutside) {
  // Height and width differ so that a mix-up of rows and columns changes the result.
  const int H = 3, W = 4;
  std::vector<float> image(2 * H * W);
  // The image counts up from 0, which makes interpolated values easy to work out. The centre of a
  // 3 x 4 plane is row 1, column 1.5, so channel 0 gives 1 * 4 + 1.5 = 5.5 and channel 1, which
  // starts at 12, gives 17.5.
  std::iota(image.begin(), image.end(), 0.f);
  struct Case {
    const char* label;
    std::function<std::pair<float, float>(int, int)> grid;  // (g0 = y, g1 = x) at (h, w)
    std::function<float(int, int, int)> expected;           // at (c, h, w)
  };
  // In the grid, -1 and +1 stand for the centres of the first and last pixels, so a coordinate g
  // maps to (g + 1) / 2 * (size - 1). For y = -3 that is row -2 and for x = 5 column 9, both more
  // than a pixel outside, where nothing contributes. For y = -1.5 it is row -0.5, halfway between
  // row 0 and the zeros beyond it.
  const Case cases[] = {
      {"zeros sample the centre", [](int, int) { return std::make_pair(0.f, 0.f); },
       [&](int c, int, int) { return float(c * H * W) + 1.f * W + 1.5f; }},
      {"the identity copies",
       [&](int h, int w) { return std::make_pair(-1.f + 2.f * h / (H - 1), -1.f + 2.f * w / (W - 1)); },
       [&](int c, int h, int w) { return image[std::size_t((c * H + h) * W + w)]; }},
      {"beyond -1 and +1 fades to 0", [](int, int) { return std::make_pair(-3.f, 5.f); }, [](int, int, int) { return 0.f; }},
      // Half a row above the first: the first row's values with weight one half.
      {"half a step outside", [&](int, int w) { return std::make_pair(-1.f - 1.f / (H - 1), -1.f + 2.f * w / (W - 1)); },
       [&](int c, int, int w) { return 0.5f * image[std::size_t(c * H * W + w)]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<float> grid(2 * H * W);
    for (int h = 0; h < H; ++h)
      for (int w = 0; w < W; ++w) {
        // The grid is stored as two whole planes, not as interleaved pairs: all y values first,
        // then all x values starting at H * W.
        grid[std::size_t(h * W + w)] = c.grid(h, w).first;
        grid[std::size_t(H * W + h * W + w)] = c.grid(h, w).second;
      }
    caffe::NetParameter net = withInputs({{"grid", {1, 2, H, W}}, {"image", {1, 2, H, W}}});
    addLayer(&net, "l", "BilinearSample", {"grid", "image"}, {"y"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("grid", grid);
    r.setInput("image", image);
    r.forward();
    const auto got = r.blob("y");
    for (int ch = 0; ch < 2; ++ch)
      for (int h = 0; h < H; ++h)
        for (int w = 0; w < W; ++w)
          EXPECT_NEAR(got[std::size_t((ch * H + h) * W + w)], c.expected(ch, h, w), 1e-5f) << ch << " " << h << " " << w;
  }
  // A grid of one plane, of another batch or of another size would be read past its end.
  for (const std::array<int, 4>& g : {std::array<int, 4>{1, 1, H, W}, {2, 2, H, W}, {1, 2, H, W + 1}}) {
    // The image keeps its shape of 1 x 2 x 3 x 4, so the grid's shape is the one thing that can
    // make the load fail.
    caffe::NetParameter net = withInputs({{"grid", g}, {"image", {1, 2, H, W}}});
    addLayer(&net, "l", "BilinearSample", {"grid", "image"}, {"y"});
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.build(net)) << g[0] << " " << g[1] << " " << g[3];
    testing::internal::GetCapturedStderr();
  }
}

TEST(AdaptiveBilateralSliceApplyLayer, ShapesAsBottomFourThenRefusesToPrepare) {
  caffe::NetParameter net;
  std::vector<std::string> names;
  for (int i = 0; i < 5; ++i) {
    names.push_back("in" + std::to_string(i));
    // Each bottom has its own channel count, from 1 to 5, while the other dimensions agree. An
    // output of 5 channels can therefore only have been shaped after the last bottom, in4.
    addInput(&net, names.back(), 1, i + 1, 4, 6);
  }
  addLayer(&net, "l", "AdaptiveBilateralSliceApply", names, {"y"});
  // The model and the net are driven step by step here because the test has to tell the stages
  // apart: create, load and init must succeed, and only prepare may fail.
  hpc::nxrwrapper::NetModel model;
  ASSERT_TRUE(model.create({}));
  ASSERT_TRUE(model.load(net, {}));
  const auto* y = model.impl()->findBlob("y");
  EXPECT_EQ((Shape{y->batch(), y->channels(), y->height(), y->width()}), (Shape{1, 5, 4, 6}));
  hpc::nxrwrapper::Net n;
  ASSERT_TRUE(n.init(model));
  // The capture starts just before prepare, so the message looked for below must come from that
  // call and not from loading.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(n.prepare());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not supported"), std::string::npos);
}

TEST(BackwardWarpAgainstOpenCV, FlowWarpOnATableOfShapes) {
  const std::array<int, 4> shapes[] = {{1, 1, 5, 7}, {2, 3, 6, 6}, {1, 8, 9, 12}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
    // The flow shares the image's batch and plane size and has two channels, one for each
    // direction of displacement, however many channels the image has.
    const std::array<int, 4> f = {s[0], 2, s[2], s[3]};
    const auto image = nxr_test::randomValues(countOf(s), 12);
    // Displacements of up to 3 pixels reach past every border.
    const auto flow = nxr_test::randomValues(countOf(f), 13, -3.f, 3.f);
    caffe::NetParameter net = withInputs({{"image", s}, {"flow", f}});
    addLayer(&net, "l", "BackwardWarp", {"image", "flow"}, {"y"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("image", image);
    r.setInput("flow", flow);
    r.forward();
    cv::dnn::LayerParams lp;
    lp.name = "l";
    lp.type = "FlowWarp";
    const cv::Mat want = nxr_test::runOpenCVLayer(lp, {{"image", nxr_test::cvBlob({s.begin(), s.end()}, image)},
                                                      {"flow", nxr_test::cvBlob({f.begin(), f.end()}, flow)}});
    expectClose(r.blob("y"), want.ptr<float>(), want.total());
  }
}

// One image of 1 x 1 x 2 x 3; values 1..6.
TEST(ForwardWarpLayer, SplatsDropsOccludedSidesAndNormalises) {
  const std::vector<float> a = {1, 2, 3, 4, 5, 6}, b = {10, 20, 30, 40, 50, 60};
  const std::vector<float> still(12, 0.f);
  // A flow holds 2 planes of 6 values, horizontal displacements first. Only that first plane is
  // filled: columns 0, 1 and 2 get 0, -1 and -2, so all three pixels of a row land on column 0 and
  // the rows stay where they are.
  std::vector<float> allLeft(12, 0.f);
  for (int i = 0; i < 6; ++i) allLeft[std::size_t(i)] = -float(i % 3);  // every pixel to column 0
  std::vector<float> outside(12, 0.f);
  // With three columns, a shift of 3 takes even column 0 to column 3, one past the last.
  for (int i = 0; i < 6; ++i) outside[std::size_t(i)] = 3.f;  // past the last column
  struct Case {
    const char* label;
    // The cases hold references to the vectors declared above, which must outlive the table. Image
    // A is the same for all cases and is therefore not listed.
    const std::vector<float>&flowA, &imageB, &flowB;
    std::vector<float> out, weight;
  };
  // The output is the gathered sum divided by the gathered weight. With equal images and zero
  // flows each pixel gathers its value twice, so 1 comes out as (1 + 1) / 2 = 1 with weight 2. In
  // the other cases one side remains per pixel and the weight is 1.
  const Case cases[] = {
      {"equal images, zero flows", still, a, still, a, std::vector<float>(6, 2.f)},
      // Column 0 gathers weight 3 from A and 1 from B: A is dropped there; elsewhere only B reaches.
      {"A occluded at column 0", allLeft, b, still, {10, 20, 30, 40, 50, 60}, std::vector<float>(6, 1.f)},
      // And the reverse: B gathers 3 at column 0 where A has 1.
      {"B occluded at column 0", still, b, allLeft, a, std::vector<float>(6, 1.f)},
      // B leaves the image entirely: only A remains, weight 1.
      {"B pushed outside", still, b, outside, a, std::vector<float>(6, 1.f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    caffe::NetParameter net = withInputs({{"a", {1, 1, 2, 3}}, {"fa", {1, 2, 2, 3}}, {"b", {1, 1, 2, 3}}, {"fb", {1, 2, 2, 3}}});
    // Each image is followed by its own flow, A before B. The first top is the normalised image
    // and the second the weight.
    addLayer(&net, "l", "ForwardWarp", {"a", "fa", "b", "fb"}, {"y", "w"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("a", a);
    r.setInput("fa", c.flowA);
    r.setInput("b", c.imageB);
    r.setInput("fb", c.flowB);
    r.forward();
    r.forward();  // everything is cleared at the start of a run
    expectClose(r.blob("y"), c.out.data(), 6, 1e-6f);
    expectClose(r.blob("w"), c.weight.data(), 6, 1e-6f);
  }
}

TEST(WarpLayers, MismatchedInputsDoNotLoad) {
  struct Case {
    const char* label;
    const char* type;
    std::vector<std::array<int, 4>> inputs;
    int tops;
    // A fragment of the message the case must produce. Each case breaks a single rule, so the
    // fragment shows that the intended check stopped the load. The case with one top still expects
    // the text about four inputs, because that message also covers a wrong number of tops.
    const char* line;
  } cases[] = {
      {"backward, three inputs", "BackwardWarp", {{1, 3, 4, 4}, {1, 2, 4, 4}, {1, 2, 4, 4}}, 1, "Number of bottom blobs should be 2"},
      {"backward, batches", "BackwardWarp", {{1, 3, 4, 4}, {2, 2, 4, 4}}, 1, "Num of the inputs should be the same"},
      {"backward, flow of 3 planes", "BackwardWarp", {{1, 3, 4, 4}, {1, 3, 4, 4}}, 1, "should have 2 channels"},
      {"backward, heights", "BackwardWarp", {{1, 3, 4, 4}, {1, 2, 5, 4}}, 1, "Height of the inputs"},
      {"backward, widths", "BackwardWarp", {{1, 3, 4, 4}, {1, 2, 4, 5}}, 1, "Width of the inputs"},
      {"forward, one top", "ForwardWarp", {{1, 3, 4, 4}, {1, 2, 4, 4}, {1, 3, 4, 4}, {1, 2, 4, 4}}, 1, "Number of inputs should be 4"},
      {"forward, flow B of 1 plane", "ForwardWarp", {{1, 3, 4, 4}, {1, 2, 4, 4}, {1, 3, 4, 4}, {1, 1, 4, 4}}, 2, "Flow inputs should have 2"},
      {"forward, image B of other channels", "ForwardWarp", {{1, 3, 4, 4}, {1, 2, 4, 4}, {1, 4, 4, 4}, {1, 2, 4, 4}}, 2, "Channels of both images"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    caffe::NetParameter net;
    std::vector<std::string> names, tops = {"y", "w"};
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      names.push_back("in" + std::to_string(i));
      addInput(&net, names.back(), c.inputs[i][0], c.inputs[i][1], c.inputs[i][2], c.inputs[i][3]);
    }
    // The list starts with both names and is cut to the wanted count, so a case with one top keeps
    // only y.
    tops.resize(std::size_t(c.tops));
    addLayer(&net, "l", c.type, names, tops);
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.build(net));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_NE(err.find("nxr check failed, 7"), std::string::npos) << err;
  }
}
