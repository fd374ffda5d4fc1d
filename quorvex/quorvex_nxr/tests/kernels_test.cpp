/*
 * Checks the convolution and pooling kernels against plain loops written from their definitions,
 * then runs small networks through the layers. The kernel tests share one path: fill a descriptor,
 * ask the kernel for the output shape, describe the output with it, run the kernel and compare.
 * The layer tests describe a net in caffe messages with weights chosen so that the results can be
 * worked out by hand. Shape arrays run W, H, C, N, so index 0 is the width and index 2 the
 * channels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <vector>

#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/layerparameter.h"
#include "nxrwrapper/kernels/nk_pooling.h"
#include "nxrwrapper/netmodel.h"
#include "nxrwrapper/tensor.h"

using namespace hpc::nxrwrapper;
using nxr_test::addConv;
using nxr_test::addLayer;
using nxr_test::addWeights;
using nxr_test::inputNet;

namespace {

// Takes the sizes in N, C, H, W order and reverses them, because setDescShape is given the width
// first.
TensorDesc desc4(uint64_t n, uint64_t c, uint64_t h, uint64_t w) {
  TensorDesc d;
  const uint64_t dims[4] = {w, h, c, n};
  setDescShape(&d, 4, dims, kFloat32);
  return d;
}

std::vector<float> randomValues(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.f, 1.f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

}  // namespace

// Sums each output in double precision from the definition, then requires the GEMM and direct
// algorithms to match it within 1e-4. The cases mix groups, strides, padding, dilation, an oblong
// kernel and a kernel as large as its input.
TEST(ConvKernels, GemmAndDirectAgreeWithTheDefinition) {
  struct Case {
    int n, c, h, w, oc, kh, kw, stride, pad, dilation, group;
  };
  const Case cases[] = {
      {1, 3, 7, 6, 4, 3, 3, 1, 1, 1, 1}, {2, 4, 9, 9, 6, 3, 3, 2, 0, 1, 2}, {1, 2, 8, 8, 2, 3, 3, 1, 2, 2, 1},
      {1, 4, 5, 5, 4, 1, 1, 1, 0, 1, 4}, {1, 3, 11, 10, 2, 5, 3, 2, 1, 1, 1}, {1, 1, 4, 4, 1, 4, 4, 1, 0, 1, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.c << "x" << k.h << "x" << k.w << " k" << k.kh << " s" << k.stride);
    NkConvDesc d;
    // Undilated cases go through the plain setter, so both ways of filling the descriptor are
    // exercised.
    if (k.dilation == 1)
      ASSERT_EQ(nk_conv_desc_set(&d, k.pad, k.pad, k.stride, k.stride, k.group), 0);
    else
      ASSERT_EQ(nk_conv_desc_set_dilated(&d, k.pad, k.pad, k.stride, k.stride, k.dilation, k.dilation, k.group), 0);
    // The weights hold only one group's input channels: 4 inputs and 6 outputs in 2 groups need
    // 6x2x3x3.
    TensorDesc in = desc4(k.n, k.c, k.h, k.w), wt = desc4(k.oc, k.c / k.group, k.kh, k.kw), bias;
    const uint64_t nb[1] = {uint64_t(k.oc)};
    setDescShape(&bias, 1, nb, kFloat32);
    uint64_t od[4];
    ASSERT_EQ(nk_conv_shape(&d, in, wt, od), 0);
    TensorDesc out;
    setDescShape(&out, 4, od, kFloat32);
    ASSERT_EQ(nk_conv_check(&d, in, wt, out), 0);
    auto x = randomValues(in.count, 1), w = randomValues(wt.count, 2), b = randomValues(k.oc, 3);
    std::vector<float> expected(out.count);
    const int oh = int(od[1]), ow = int(od[0]), cg = k.c / k.group, og = k.oc / k.group;
    for (int n = 0; n < k.n; ++n)
      for (int o = 0; o < k.oc; ++o)
        for (int y = 0; y < oh; ++y)
          for (int xo = 0; xo < ow; ++xo) {
            double acc = b[o];
            for (int ci = 0; ci < cg; ++ci)
              for (int i = 0; i < k.kh; ++i)
                for (int j = 0; j < k.kw; ++j) {
                  // Maps a kernel tap to the unpadded input. With pad 2 and dilation 2, output row
                  // 0 reads rows -2, 0 and 2; row -2 is padding and adds nothing.
                  int iy = y * k.stride - k.pad + i * k.dilation, ix = xo * k.stride - k.pad + j * k.dilation;
                  if (iy < 0 || iy >= k.h || ix < 0 || ix >= k.w) continue;
                  // Output o belongs to group o / og and reads that group's inputs only. With cg 2
                  // and og 3, output 4 is in group 1 and reads input channels 2 and 3.
                  acc += double(x[((n * k.c + (o / og) * cg + ci) * k.h + iy) * k.w + ix]) *
                         w[((o * cg + ci) * k.kh + i) * k.kw + j];
                }
            expected[((n * k.oc + o) * oh + y) * ow + xo] = float(acc);
          }
    for (int algo : {kAlgoGemm, kAlgoDirect}) {
      uint64_t ws = 0;
      ASSERT_EQ(nk_conv_algo_test(nullptr, in, wt, out, &d, algo, &ws), 0);
      // The workspace size is in bytes; the extra float covers the division's remainder and keeps
      // the buffer non-empty when ws is 0. No correct output can reach the 99 fill, since at most
      // 45 products and a bias, each within 1 in size, are summed.
      std::vector<float> scratch(ws / 4 + 1), y(out.count, 99.f);
      ASSERT_EQ(nk_conv_forward(nullptr, in, x.data(), wt, w.data(), bias, b.data(), &d, algo, scratch.data(),
                                nullptr, out, y.data()),
                0);
      for (std::size_t i = 0; i < y.size(); ++i) ASSERT_NEAR(y[i], expected[i], 1e-4) << "algo " << algo;
    }
    uint64_t ws;
    EXPECT_EQ(nk_conv_algo_test(nullptr, in, wt, out, &d, kAlgoFft, &ws), kNotSupported);
  }
}

// Works the output size rule on known numbers, then checks that arguments which cannot give a
// valid output are refused.
TEST(ConvKernels, ShapeRuleAndItsChecks) {
  NkConvDesc d;
  nk_conv_desc_set(&d, 3, 3, 2, 2, 1);
  uint64_t out[4];
  // (224 + 2*3 - 7) / 2 + 1 = 112, with the division rounded down.
  ASSERT_EQ(nk_conv_shape(&d, desc4(1, 3, 224, 224), desc4(64, 3, 7, 7), out), 0);
  EXPECT_EQ(out[0], 112u);
  EXPECT_EQ(out[2], 64u);
  // Dilation 2 stretches the 7-tap kernel to 2*6 + 1 = 13, so the size becomes (230 - 13) / 2 + 1
  // = 109.
  nk_conv_desc_set_dilated(&d, 3, 3, 2, 2, 2, 2, 1);
  ASSERT_EQ(nk_conv_shape(&d, desc4(1, 3, 224, 224), desc4(64, 3, 7, 7), out), 0);
  EXPECT_EQ(out[1], 109u);
  // Four input channels do not fit weights made for three in a single group.
  EXPECT_EQ(nk_conv_shape(&d, desc4(1, 4, 224, 224), desc4(64, 3, 7, 7), out), kInvalidArguments);
  // Dilation 9 stretches 3 taps to 19, more than the 5 input cells.
  nk_conv_desc_set_dilated(&d, 0, 0, 1, 1, 9, 9, 1);
  EXPECT_EQ(nk_conv_shape(&d, desc4(1, 3, 5, 5), desc4(1, 3, 3, 3), out), kInvalidArguments);
  // A zero stride in just one direction is enough for a refusal.
  nk_conv_desc_set(&d, 0, 0, 0, 1, 1);
  EXPECT_EQ(nk_conv_shape(&d, desc4(1, 3, 5, 5), desc4(1, 3, 3, 3), out), kInvalidArguments);
}

// Covers rounding up and down, and the rule that drops a last window starting beyond the input and
// its leading padding.
TEST(PoolingKernels, OutputShapeRule) {
  struct Case {
    uint64_t in, kernel, stride, pad;
    bool ceil;
    uint64_t expected;
  };
  // For 6, 3, 2 without padding, (6 - 3) / 2 = 1.5 gives 3 windows rounded up and 2 rounded down.
  // In the last case rounding up gives 3, but the third window would start at 4, which is not
  // below 3 + 1, so 2 remain.
  const Case cases[] = {{6, 3, 2, 0, true, 3}, {6, 3, 2, 0, false, 2}, {5, 3, 2, 1, true, 3},
                        {4, 2, 2, 1, true, 3}, {3, 2, 2, 1, true, 2}};
  for (const Case& c : cases) {
    NkPoolingDesc d;
    nk_pooling_desc_set(&d, 0, c.kernel, c.kernel, c.pad, c.pad, c.stride, c.stride, c.ceil);
    uint64_t out[4];
    ASSERT_EQ(nk_pooling_shape(&d, desc4(1, 1, c.in, c.in), out), 0);
    EXPECT_EQ(out[0], c.expected) << c.in << " " << c.kernel << " " << c.pad;
  }
  NkPoolingDesc d;
  nk_pooling_desc_set(&d, 0, 3, 3, 0, 0, 0, 0, true);
  uint64_t out[4];
  EXPECT_EQ(nk_pooling_shape(&d, desc4(1, 1, 6, 6), out), kInvalidArguments);
}

// Runs a 2x2 kernel with padding 1 over a 2x2 input, giving 3x3 outputs. The corner window sees
// only the value 1 and the centre window sees all four, which tells the two averages apart.
TEST(PoolingKernels, MaxAndBothAverages) {
  NkPoolingDesc d;
  const TensorDesc in = desc4(1, 1, 2, 2), out = desc4(1, 1, 2, 2);
  const float x[4] = {1, 2, 3, 4};
  float y[4];
  nk_pooling_desc_set(&d, 0, 2, 2, 1, 1, 1, 1, false);
  EXPECT_EQ(nk_pooling_forward(nullptr, &d, in, x, desc4(1, 1, 3, 3), nullptr, nullptr), kNullPointer)
      << "a null output is refused";
  float y9[9];
  ASSERT_EQ(nk_pooling_forward(nullptr, &d, in, x, desc4(1, 1, 3, 3), y9, nullptr), 0);
  EXPECT_EQ(y9[0], 1.f);
  EXPECT_EQ(y9[4], 4.f);
  // Mode 1 counts padding in the divisor, so the corner is 1 / 4.
  nk_pooling_desc_set(&d, 1, 2, 2, 1, 1, 1, 1, false);
  ASSERT_EQ(nk_pooling_forward(nullptr, &d, in, x, desc4(1, 1, 3, 3), y9, nullptr), 0);
  EXPECT_FLOAT_EQ(y9[0], 0.25f);
  // Mode 2 divides by the input cells alone: 1 / 1 at the corner and 10 / 4 at the centre.
  nk_pooling_desc_set(&d, 2, 2, 2, 1, 1, 1, 1, false);
  ASSERT_EQ(nk_pooling_forward(nullptr, &d, in, x, desc4(1, 1, 3, 3), y9, nullptr), 0);
  EXPECT_FLOAT_EQ(y9[0], 1.f);
  EXPECT_FLOAT_EQ(y9[4], 2.5f);
  (void)y;
  (void)out;
}

// Every output of every mode against the pooling's definition, bit for bit (the sums in window order), with the
// maximum's index: windows wholly inside the input and ones over its padding, kernels equal to the stride (a
// detector's cells), overlapping and gapped ones, ceil and floor extents, planes of two channels and two images,
// inputs with ties (the first maximum is kept), on the caller and on three kernel threads.
TEST(PoolingKernels, EveryWindowFollowsTheDefinitionBitForBit) {
  struct Case {
    int n, c, h, w, kh, kw, sh, sw, ph, pw;
    bool ceil;
  };
  const Case cases[] = {
      {1, 1, 512, 640, 4, 4, 4, 4, 0, 0, true}, {2, 2, 17, 23, 3, 3, 2, 2, 1, 1, true},
      {1, 3, 9, 31, 2, 2, 2, 2, 0, 0, false},   {1, 1, 13, 40, 3, 5, 1, 3, 2, 2, true},
      {1, 2, 6, 7, 3, 3, 3, 3, 0, 0, true},     {1, 1, 5, 4, 4, 4, 1, 1, 2, 2, false},
      {1, 1, 20, 9, 2, 7, 2, 1, 0, 3, true},    {1, 1, 3, 50, 3, 2, 4, 4, 1, 0, true},
  };
  void* three = nullptr;
  ASSERT_EQ(nk_context_create(&three, 3), kSuccess);
  for (const Case& c : cases) {
    std::vector<float> x = randomValues(size_t(c.n) * c.c * c.h * c.w, unsigned(c.h * 131 + c.w));
    // Truncation makes the ties: 0.55 and 0.7 both become 2, then 2000.
    for (size_t i = 0; i < x.size(); i += 5) x[i] = float(int(x[i] * 4.f)) * 1e3f;  // ties and a wide range
    for (int mode = 0; mode <= 2; ++mode) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << c.h << "x" << c.w << " kernel " << c.kh << "x"
                                      << c.kw << " stride " << c.sh << "x" << c.sw << " pad " << c.ph << "x" << c.pw);
      NkPoolingDesc d;
      nk_pooling_desc_set(&d, mode, c.kh, c.kw, c.ph, c.pw, c.sh, c.sw, c.ceil);
      const TensorDesc in = desc4(c.n, c.c, c.h, c.w);
      uint64_t shape[4];
      ASSERT_EQ(nk_pooling_shape(&d, in, shape), kSuccess);
      const int64_t ow = int64_t(shape[0]), oh = int64_t(shape[1]);
      const TensorDesc out = desc4(c.n, c.c, shape[1], shape[0]);
      std::vector<float> want(size_t(c.n) * c.c * oh * ow), wantMask(want.size());
      for (int64_t p = 0; p < int64_t(c.n) * c.c; ++p)
        for (int64_t oy = 0; oy < oh; ++oy)
          for (int64_t ox = 0; ox < ow; ++ox) {
            const int64_t y0 = oy * c.sh - c.ph, x0 = ox * c.sw - c.pw;
            // The window may cover padding but ends where the padding ends. In the 6x7 case with
            // kernel and stride 3, the last column's window starts at 6 and is cut from 9 to 7,
            // one cell wide.
            const int64_t y1 = std::min<int64_t>(y0 + c.kh, c.h + c.ph), x1 = std::min<int64_t>(x0 + c.kw, c.w + c.pw);
            float sum = 0.f, best = -FLT_MAX;
            int64_t at = -1, inside = 0;
            for (int64_t iy = std::max<int64_t>(y0, 0); iy < std::min<int64_t>(y1, c.h); ++iy)
              for (int64_t ix = std::max<int64_t>(x0, 0); ix < std::min<int64_t>(x1, c.w); ++ix) {
                const float v = x[size_t((p * c.h + iy) * c.w + ix)];
                sum += v;
                ++inside;
                // The strict comparison keeps the first of equal maxima in row order.
                if (v > best) {
                  best = v;
                  // The index counts within one plane and ignores the channel and image.
                  at = iy * c.w + ix;
                }
              }
            // For a 3x3 kernel with padding 1, the top left window divides by 9 in mode 1 and by 4
            // in mode 2.
            const int64_t divisor = mode == 1 ? (y1 - y0) * (x1 - x0) : inside;
            const size_t o = size_t((p * oh + oy) * ow + ox);
            want[o] = mode == 0 ? (at < 0 ? 0.f : best) : (divisor > 0 ? sum / float(divisor) : 0.f);
            // Averages have no index and expect -1. The largest possible index, 512*640 - 1 =
            // 327679, is below 2^24, so a float holds it exactly.
            wantMask[o] = float(mode == 0 ? at : -1);
          }
      for (void* ctx : {static_cast<void*>(nullptr), three}) {
        // An expected index is -1 or more, so a mask entry left at -7 shows up as unwritten.
        std::vector<float> y(want.size(), -7.f), mask(want.size(), -7.f);
        ASSERT_EQ(nk_pooling_forward(ctx, &d, in, x.data(), out, y.data(), mask.data()), kSuccess);
        for (size_t i = 0; i < want.size(); ++i) {
          ASSERT_EQ(y[i], want[i]) << "output " << i << (ctx ? " on three threads" : "");
          ASSERT_EQ(mask[i], wantMask[i]) << "index of output " << i << (ctx ? " on three threads" : "");
        }
      }
    }
  }
  nk_desc_release(three);
}

// Follows a 4x4 input through 2x4x4 after the convolution, 2x2x2 after pooling and 1x4x4 after the
// deconvolution to three inner product outputs.
TEST(Layers, ConvPoolDeconvAndInnerProductRunEndToEnd) {
  caffe::NetParameter net = inputNet(1, 1, 4, 4);
  addConv(&net, "conv", "data", "c", 2, 3, 1, 1);
  auto* pool = addLayer(&net, "pool", "Pooling", {"c"}, {"p"});
  pool->mutable_pooling_param()->set_kernel_size(2);
  pool->mutable_pooling_param()->set_stride(2);
  auto* de = addLayer(&net, "up", "Deconvolution", {"p"}, {"u"});
  de->mutable_convolution_param()->set_num_output(1);
  de->mutable_convolution_param()->set_kernel_size(2);
  de->mutable_convolution_param()->set_stride(2);
  auto* fc = addLayer(&net, "fc", "InnerProduct", {"u"}, {"out"});
  fc->mutable_inner_product_param()->set_num_output(3);
  fc->mutable_inner_product_param()->set_axis(2);

  // conv: channel 0 copies the input (centre tap), channel 1 is constant 1 (bias only).
  std::vector<float> cw(2 * 9, 0.f);
  cw[4] = 1.f;
  std::vector<float> conv = cw;
  // The biases follow the weights in the same array: 0 for channel 0 and 1 for channel 1.
  conv.push_back(0.f);
  conv.push_back(1.f);
  // deconv: weight (C_in 2, num_output 1, 2, 2): sums both channels into every position of the 2x2 block.
  std::vector<float> up(8, 1.f);
  up.push_back(0.5f);
  std::vector<float> fcw(3 * 16, 0.f);
  // Output o picks the o-th deconvolution value, and its bias of 10, 20 or 30 marks which output
  // it is.
  for (int o = 0; o < 3; ++o) fcw[o * 16 + o] = 1.f;
  fcw.insert(fcw.end(), {10.f, 20.f, 30.f});
  caffe::NetParameter weights;
  addWeights(&weights, "conv", conv, {});
  addWeights(&weights, "up", up, {});
  addWeights(&weights, "fc", fcw, {});

  NetModel model;
  ASSERT_TRUE(model.create(ModelOptions{}));
  ASSERT_TRUE(model.load(net, weights));
  Net n;
  ASSERT_TRUE(n.init(model));
  ASSERT_TRUE(n.prepare());
  float* in = n.findTensor("data")->dataAs<float>();
  for (int i = 0; i < 16; ++i) in[i] = float(i);
  n.forward();
  Tensor* out = n.findTensor("out");
  EXPECT_EQ(out->batch(), 1u);
  EXPECT_EQ(out->height(), 3u);
  // max-pool of the identity channel: 5, 7, 13, 15; constant channel 1; deconv: block value + 1 + 0.5.
  const float* y = out->dataAs<float>();
  // Outputs 0 and 1 fall in the first 2x2 block, whose pooled maximum is 5; output 2 falls in the
  // next one, with maximum 7.
  EXPECT_FLOAT_EQ(y[0], 5.f + 1.f + 0.5f + 10.f);
  EXPECT_FLOAT_EQ(y[1], 5.f + 1.f + 0.5f + 20.f);
  EXPECT_FLOAT_EQ(y[2], 7.f + 1.f + 0.5f + 30.f);

  // A new input size flows through on the next prepare; the inner product rejects a size it has no weights for.
  n.findTensor("data")->setShape(8, 8, 1, 1);
  // An 8x8 input reaches the inner product as 64 values, while its weights hold 16 per output.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(n.prepare());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Mismatched dimensions of array arguments"),
            std::string::npos);
}

// Reads the top shapes from the model straight after loading; no Net is created.
TEST(Layers, InnerProductAxisAndPoolingGlobalShapes) {
  caffe::NetParameter net = inputNet(2, 8, 4, 4);
  auto* fc = addLayer(&net, "fc", "InnerProduct", {"data"}, {"out"});
  fc->mutable_inner_product_param()->set_num_output(10);
  // Axis 2 puts the 10 outputs in the height and leaves one channel. Each output still takes a
  // whole image, 8*4*4 = 128 values, hence the 10*128 weights and 10 biases below.
  fc->mutable_inner_product_param()->set_axis(2);
  auto* g = addLayer(&net, "g", "Pooling", {"data"}, {"gp"});
  g->mutable_pooling_param()->set_global_pooling(true);
  g->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
  caffe::NetParameter weights;
  addWeights(&weights, "fc", std::vector<float>(10 * 128 + 10, 0.f), {});
  NetModel model;
  ASSERT_TRUE(model.create(ModelOptions{}));
  ASSERT_TRUE(model.load(net, weights));
  const auto* out = model.impl()->layerParams[0]->tops[0];
  EXPECT_EQ(out->batch(), 2u);
  EXPECT_EQ(out->channels(), 1u);
  EXPECT_EQ(out->height(), 10u);
  const auto* gp = model.impl()->layerParams[1]->tops[0];
  EXPECT_EQ(gp->width(), 1u);
  EXPECT_EQ(gp->channels(), 8u);
}
