// The fast convolution kernels (GEMM, depthwise direct, Winograd) against the reference arithmetic and against
// OpenCV dnn's convolution on the same weights, over a table of shapes around the 4/8/16 channel blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_cpu_features.h"
#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/kernels/nk_depthwise.h"
#include "nxrwrapper/kernels/nk_direct.h"
#include "nxrwrapper/tensor.h"
#include "opencv_layer.h"

using namespace hpc::nxrwrapper;

namespace {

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

struct Shape {
  int n, c, h, w, oc, kh, kw, stride, pad, dilation, group;
};

std::string label(const Shape& s) {
  return testing::PrintToString(std::vector<int>{s.n, s.c, s.h, s.w, s.oc, s.kh, s.kw, s.stride, s.pad, s.dilation,
                                                 s.group});
}

// One convolution with random data, run through any algorithm with the buffers it asks for.
struct Conv {
  explicit Conv(const Shape& s) : s(s) {
    if (s.dilation == 1)
      nk_conv_desc_set(&d, s.pad, s.pad, s.stride, s.stride, s.group);
    else
      nk_conv_desc_set_dilated(&d, s.pad, s.pad, s.stride, s.stride, s.dilation, s.dilation, s.group);
    in = desc4(s.n, s.c, s.h, s.w);
    wt = desc4(s.oc, s.c / s.group, s.kh, s.kw);
    const uint64_t nb[1] = {uint64_t(s.oc)};
    setDescShape(&bias, 1, nb, kFloat32);
    uint64_t od[4] = {0, 0, 0, 0};
    shapeStatus = nk_conv_shape(&d, in, wt, od);
    setDescShape(&out, 4, od, kFloat32);
    x = randomValues(in.count, 1);
    w = randomValues(wt.count, 2);
    b = randomValues(bias.count, 3);
  }

  // Empty when the algorithm does not take this convolution; e: an activation fused into it.
  std::vector<float> run(int32_t algo, const void* ctx = nullptr, const NkEpilogue* e = nullptr) const {
    uint64_t ws = 0, packedBytes = 0;
    if (nk_conv_algo_test(nullptr, in, wt, out, &d, algo, &ws) != kSuccess) return {};
    EXPECT_EQ(nk_conv_packed_size(nullptr, &d, wt, algo, &packedBytes), kSuccess);
    std::vector<float> scratch(ws / 4 + 1), packed(packedBytes / 4 + 1), y(out.count, 99.f);
    EXPECT_EQ(nk_conv_pack(nullptr, &d, wt, algo, w.data(), nullptr, packed.data()), kSuccess);
    EXPECT_EQ(nk_conv_forward_fused(ctx, in, x.data(), wt, w.data(), bias, b.data(), &d, algo, scratch.data(),
                                    packedBytes ? packed.data() : nullptr, out, y.data(), e),
              kSuccess);
    return y;
  }

  // Through `algo` with the output in the input's memory and an activation e that says so (the network's
  // activation output reusing the convolution's input block); the algorithm must say it reads its input first.
  std::vector<float> runOverItsInput(int32_t algo, const void* ctx, const NkEpilogue& e) const {
    uint64_t ws = 0, packedBytes = 0;
    EXPECT_EQ(nk_conv_algo_test(nullptr, in, wt, out, &d, algo, &ws), kSuccess);
    EXPECT_EQ(nk_conv_packed_size(nullptr, &d, wt, algo, &packedBytes), kSuccess);
    std::vector<float> packed(packedBytes / 4 + 1), scratch(ws / 4 + 1);
    EXPECT_EQ(nk_conv_pack(nullptr, &d, wt, algo, w.data(), nullptr, packed.data()), kSuccess);
    EXPECT_TRUE(nk_conv_reads_input_first(&d, in, wt, out, algo, packed.data()));
    EXPECT_TRUE(e.overlapsInput);
    std::vector<float> shared(std::max(in.count, out.count), 99.f);
    std::copy(x.begin(), x.end(), shared.begin());
    EXPECT_EQ(nk_conv_forward_fused(ctx, in, shared.data(), wt, w.data(), bias, b.data(), &d, algo, scratch.data(),
                                    packed.data(), out, shared.data(), &e),
              kSuccess);
    shared.resize(out.count);
    return shared;
  }

  std::vector<float> reference() const {
    std::vector<float> y(out.count, 99.f);
    EXPECT_EQ(nk_conv_reference(in, x.data(), wt, w.data(), bias, b.data(), &d, out, y.data()), kSuccess);
    return y;
  }

  std::vector<float> opencv() const {
    const cv::dnn::LayerParams lp =
        nxr_test::cvConvolution({s.c, s.oc, s.kh, s.kw, s.stride, s.pad, s.dilation, s.group}, w, b);
    const cv::Mat r = nxr_test::runOpenCVLayer(lp, {{"data", nxr_test::cvBlob({s.n, s.c, s.h, s.w}, x)}});
    return std::vector<float>(r.ptr<float>(), r.ptr<float>() + r.total());
  }

  Shape s;
  NkConvDesc d;
  TensorDesc in, wt, bias, out;
  int32_t shapeStatus = 0;
  std::vector<float> x, w, b;
};

void expectClose(const std::vector<float>& got, const std::vector<float>& expected, double rel) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::fabs(got[i] - expected[i]), rel * std::max(1.f, std::fabs(expected[i])))
        << "element " << i << ": " << got[i] << " vs " << expected[i];
}

// A leaky activation with the given per-channel slopes, clipped at hi.
NkEpilogue leakyClipped(const std::vector<float>& slopes, float hi) {
  NkEpilogue e;
  e.rectify = true;
  e.slopes = slopes.data();
  e.clip = true;
  e.hi = hi;
  return e;
}

// A ReLU whose output is the convolution's input memory.
NkEpilogue reluOverTheInput() {
  NkEpilogue e;
  e.rectify = true;
  e.overlapsInput = true;
  return e;
}

// y with the separate activation pass applied.
std::vector<float> activatedCopy(const NkEpilogue& e, const TensorDesc& out, std::vector<float> y) {
  nk_epilogue_apply(e, out, y.data());
  return y;
}

// The direct algorithm on one thread and on ctx's threads against the reference, bare and with a leaky, clipped
// activation fused in (per-channel slopes step * c, zero on every third channel).
void expectDirectAgrees(const Conv& conv, const void* ctx, float step, float hi) {
  const auto expected = conv.reference();
  std::vector<float> slopes(size_t(conv.s.oc));
  for (int c = 0; c < conv.s.oc; ++c) slopes[size_t(c)] = c % 3 ? step * float(c) : 0.f;
  const NkEpilogue e = leakyClipped(slopes, hi);
  const auto activated = activatedCopy(e, conv.out, expected);
  for (const void* threads : {static_cast<const void*>(nullptr), ctx}) {
    expectClose(conv.run(kAlgoDirect, threads), expected, 1e-4);
    expectClose(conv.run(kAlgoDirect, threads, &e), activated, 1e-4);
  }
}

// n, c, h, w, oc, kh, kw, stride, pad, dilation, group
const Shape kShapes[] = {
    {1, 3, 9, 11, 4, 3, 3, 1, 1, 1, 1},     {1, 8, 10, 9, 8, 3, 3, 1, 1, 1, 1},
    {2, 9, 7, 8, 15, 3, 3, 1, 1, 1, 1},     {1, 16, 12, 12, 17, 3, 3, 1, 0, 1, 1},
    {1, 17, 5, 6, 16, 3, 3, 1, 2, 1, 1},    {1, 8, 3, 3, 8, 3, 3, 1, 0, 1, 1},
    {1, 32, 13, 11, 12, 3, 3, 1, 1, 1, 1},  {1, 16, 11, 10, 16, 3, 3, 2, 1, 1, 1},
    {1, 7, 12, 13, 9, 3, 3, 1, 2, 2, 1},    {1, 16, 8, 8, 32, 1, 1, 1, 0, 1, 1},
    {2, 15, 6, 7, 4, 1, 1, 1, 0, 1, 1},     {1, 8, 9, 9, 8, 1, 1, 2, 0, 1, 1},
    {1, 4, 7, 7, 4, 1, 1, 1, 1, 1, 1},      {1, 3, 23, 21, 8, 7, 7, 2, 3, 1, 1},
    {1, 5, 11, 10, 6, 5, 3, 2, 1, 1, 1},    {1, 16, 9, 12, 16, 3, 3, 1, 1, 1, 16},
    {2, 8, 10, 7, 8, 3, 3, 2, 1, 1, 8},     {1, 17, 8, 9, 17, 5, 5, 1, 2, 1, 17},
    {1, 4, 9, 9, 4, 3, 3, 1, 2, 2, 4},      {1, 16, 8, 8, 16, 3, 3, 1, 1, 1, 4},
    {1, 8, 9, 9, 12, 3, 3, 1, 1, 1, 2},     {1, 12, 6, 5, 8, 1, 1, 1, 0, 1, 4},
    // Around the direct bodies' blocks (8 output channels, 16/8/4 lanes, runs of 48/24/12 positions): odd widths,
    // padding on every border wider than half the kernel, stride 2 and 3, channel counts off the block, the 1x1
    // path that reads the input in place with a masked last run, the large-kernel stride-2 stem.
    {1, 5, 13, 19, 9, 3, 3, 2, 1, 1, 1},    {2, 19, 17, 23, 33, 3, 3, 2, 2, 1, 1},
    {1, 3, 31, 29, 17, 3, 3, 1, 1, 1, 1},   {1, 1, 37, 45, 16, 7, 7, 2, 3, 1, 1},
    {1, 1, 38, 41, 32, 7, 7, 2, 3, 1, 1},   {1, 33, 7, 11, 65, 1, 1, 1, 0, 1, 1},
    {2, 24, 5, 3, 7, 1, 1, 1, 0, 1, 1},     {1, 16, 1, 53, 24, 1, 1, 1, 0, 1, 1},
    {1, 9, 14, 15, 10, 3, 3, 3, 1, 1, 1},   {1, 6, 16, 17, 11, 3, 3, 2, 2, 2, 1},
    // Stride-2 rows long enough for the vector split of even and odd columns, after an even and an odd padding.
    {1, 4, 9, 70, 8, 5, 5, 2, 2, 1, 1},     {1, 3, 6, 67, 8, 2, 2, 2, 0, 1, 1},
    {1, 12, 9, 10, 20, 3, 3, 1, 1, 1, 4},   {1, 4, 3, 2, 5, 3, 3, 1, 2, 1, 1},
    {1, 37, 19, 21, 37, 3, 3, 1, 1, 1, 37}, {1, 19, 21, 17, 19, 3, 3, 2, 1, 1, 19},
    {1, 5, 8, 9, 5, 7, 7, 1, 3, 1, 5},      {1, 8, 47, 50, 8, 3, 3, 1, 0, 1, 8},
    // Depthwise 3x3 rows as wide as one vector of 8 or 16, a row of one vector and a bit, several whole vectors
    // and an overlapping last one, an odd row count, a single row, two images, a row narrower than a vector.
    {2, 6, 7, 8, 6, 3, 3, 1, 1, 1, 6},      {1, 5, 6, 16, 5, 3, 3, 1, 1, 1, 5},
    {1, 3, 4, 17, 3, 3, 3, 1, 1, 1, 3},     {1, 9, 10, 50, 9, 3, 3, 1, 1, 1, 9},
    {1, 4, 1, 9, 4, 3, 3, 1, 1, 1, 4},      {1, 3, 5, 7, 3, 3, 3, 1, 1, 1, 3},
    // Inputs past the direct bodies' cache budget: planes are made band by band of output rows.
    {1, 32, 70, 66, 9, 3, 3, 1, 1, 1, 1},   {1, 16, 130, 122, 12, 3, 3, 2, 1, 1, 1},
    {1, 3, 150, 155, 16, 7, 7, 2, 3, 1, 1},
    // Column matrices past the cache: the GEMM path works band by band, the last band short.
    {1, 3, 100, 90, 4, 7, 7, 1, 3, 1, 1},   {2, 8, 64, 70, 5, 5, 5, 1, 2, 1, 1},
};

const int32_t kFastAlgos[] = {kAlgoGemm, kAlgoDirect, kAlgoWinograd2x2};

}  // namespace

TEST(FastConvKernels, EveryAlgorithmAgreesWithTheReference) {
  int winograds = 0;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    ASSERT_EQ(conv.shapeStatus, kSuccess);
    ASSERT_EQ(nk_conv_check(&conv.d, conv.in, conv.wt, conv.out), kSuccess);
    const auto expected = conv.reference();
    for (int32_t algo : kFastAlgos) {
      SCOPED_TRACE(convAlgoText(algo));
      const auto got = conv.run(algo);
      if (algo != kAlgoWinograd2x2) {
        ASSERT_FALSE(got.empty());
      } else if (!got.empty()) {
        ++winograds;
      }
      if (!got.empty()) expectClose(got, expected, 1e-4);
    }
  }
  EXPECT_EQ(winograds, 7);
}

TEST(FastConvKernels, EveryAlgorithmAgreesWithOpenCV) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    const auto expected = conv.opencv();
    for (int32_t algo : kFastAlgos) {
      SCOPED_TRACE(convAlgoText(algo));
      const auto got = conv.run(algo);
      if (!got.empty()) expectClose(got, expected, 1e-4);
    }
  }
}

// The GEMM path adds the bias and applies a fused activation in one pass after the products: every shape, with
// and without the bias, bare and with a leaky clipped activation, on one thread and on three.
TEST(FastConvKernels, GemmAppliesItsBiasAndActivationAfterTheProducts) {
  void* ctx = nullptr;
  ASSERT_EQ(nk_context_create(&ctx, 3), kSuccess);
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    std::vector<float> slopes(size_t(s.oc));
    for (int c = 0; c < s.oc; ++c) slopes[size_t(c)] = c % 3 ? 0.05f * float(c) : 0.f;
    const NkEpilogue e = leakyClipped(slopes, 0.75f);
    for (bool withBias : {true, false}) {
      SCOPED_TRACE(withBias ? "bias" : "no bias");
      if (!withBias) std::fill(conv.b.begin(), conv.b.end(), 0.f);
      const auto expected = conv.reference();
      const auto activated = activatedCopy(e, conv.out, expected);
      for (const void* threads : {static_cast<const void*>(nullptr), static_cast<const void*>(ctx)}) {
        expectClose(conv.run(kAlgoGemm, threads), expected, 1e-4);
        expectClose(conv.run(kAlgoGemm, threads, &e), activated, 1e-4);
      }
    }
  }
  nk_desc_release(ctx);
}

// Kernel threads share out the output channels (whole blocks of 8) or the depthwise channels.
TEST(FastConvKernels, DirectOnKernelThreadsAgreesWithTheReference) {
  void* ctx = nullptr;
  ASSERT_EQ(nk_context_create(&ctx, 3), kSuccess);
  const Shape shapes[] = {{1, 16, 12, 13, 40, 3, 3, 1, 1, 1, 1}, {1, 5, 9, 10, 9, 3, 3, 2, 1, 1, 1},
                          {2, 8, 7, 9, 3, 1, 1, 1, 0, 1, 1},     {1, 21, 11, 14, 21, 3, 3, 1, 1, 1, 21},
                          {1, 16, 8, 8, 24, 3, 3, 1, 1, 1, 2}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    expectClose(conv.run(kAlgoDirect, ctx), conv.reference(), 1e-4);
  }
  nk_desc_release(ctx);
}

// An output that shares the input's memory (the activation's output where the network reuses the
// convolution's input block): the direct algorithm reads all of its input before it writes, on one thread and
// on kernel threads, whether the input would fit the cache whole or go band by band, also a stride-2 layer that
// the channel-lane body would otherwise read in place.
TEST(FastConvKernels, DirectWritingOverItsOwnInputReadsItAllFirst) {
  void* ctx = nullptr;
  ASSERT_EQ(nk_context_create(&ctx, 3), kSuccess);
  const Shape shapes[] = {{1, 16, 12, 13, 40, 3, 3, 1, 1, 1, 1}, {1, 5, 19, 20, 9, 3, 3, 2, 1, 1, 1},
                          {1, 32, 70, 66, 9, 3, 3, 1, 1, 1, 1},  {1, 3, 150, 155, 16, 7, 7, 2, 3, 1, 1},
                          {1, 16, 19, 30, 32, 3, 3, 2, 1, 1, 1}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    const NkEpilogue e = reluOverTheInput();
    const auto expected = activatedCopy(e, conv.out, conv.reference());
    for (const void* threads : {static_cast<const void*>(nullptr), static_cast<const void*>(ctx)})
      expectClose(conv.runOverItsInput(kAlgoDirect, threads, e), expected, 1e-4);
  }
  nk_desc_release(ctx);
}

// A depthwise layer the network would let write over its own input if the direct algorithm said it reads that
// input first: stride 2 (each output channel smaller than an input one, so a thread's first outputs land on input
// channels another thread has not read yet), a 5x5 and a 3x3 stride-1 one (the latter taken by the depthwise
// kernel), and padding past the kernel's reach (each output channel larger). Whatever it says, on one thread and
// on three, what it says must hold.
TEST(FastConvKernels, DepthwiseDirectSaysItReadsItsInputFirstOnlyWhenItDoes) {
  void* ctx = nullptr;
  ASSERT_EQ(nk_context_create(&ctx, 3), kSuccess);
  const Shape shapes[] = {{1, 64, 160, 150, 64, 3, 3, 2, 1, 1, 64}, {1, 32, 30, 30, 32, 5, 5, 1, 2, 1, 32},
                          {1, 32, 30, 30, 32, 3, 3, 1, 1, 1, 32}, {1, 24, 20, 21, 24, 3, 3, 1, 3, 1, 24}};
  const float packedStandIn = 0.f;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    if (!nk_conv_reads_input_first(&conv.d, conv.in, conv.wt, conv.out, kAlgoDirect, &packedStandIn)) continue;
    const NkEpilogue e = reluOverTheInput();
    const auto expected = activatedCopy(e, conv.out, conv.reference());
    for (const void* threads : {static_cast<const void*>(nullptr), static_cast<const void*>(ctx)})
      expectClose(conv.runOverItsInput(kAlgoDirect, threads, e), expected, 1e-4);
  }
  nk_desc_release(ctx);
}

// Deep layers (long sums per output): rows split into runs with short last ones, stride 2, the 1x1 input read in
// place, an input past the cache budget (bands of rows), with and without padding, on one thread and on three
// (which may split the channels inside a block), bare and with a leaky, clipped activation with per-channel slopes
// fused in. The 180-channel one takes the channel-lane body on 512-bit bodies, the others the register blocks.
// Below 512 bits the 3x3 ones but that one have more than 256 KiB of weights, summed a part of the input channels
// at a time over groups of runs (parts of 42 to 85 channels and a short last one; runs over the grid and along
// the rows).
TEST(FastConvKernels, DeepDirectLayersAgreeWithTheReference) {
  void* ctx = nullptr;
  ASSERT_EQ(nk_context_create(&ctx, 3), kSuccess);
  const Shape shapes[] = {{1, 176, 7, 31, 48, 3, 3, 1, 1, 1, 1}, {1, 180, 9, 11, 32, 3, 3, 2, 1, 1, 1},
                          {2, 1600, 3, 5, 16, 1, 1, 1, 0, 1, 1}, {1, 256, 20, 21, 32, 3, 3, 1, 1, 1, 1},
                          {1, 200, 6, 17, 64, 3, 3, 1, 2, 2, 1},
                          // The first and fourth again without padding.
                          {1, 176, 7, 33, 48, 3, 3, 1, 0, 1, 1}, {1, 256, 22, 23, 32, 3, 3, 1, 0, 1, 1},
                          // Stride 2, 44 channels (a block in part), rows of a run and a bit, more runs than a group.
                          {1, 160, 13, 61, 44, 3, 3, 2, 1, 1, 1},
                          // 42 channels: the partial sums of a last block of two channels.
                          {1, 160, 9, 27, 42, 3, 3, 2, 1, 1, 1}};
  int lanes = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    lanes += nk_direct_channel_lanes(&conv.d, conv.wt);
    expectDirectAgrees(conv, ctx, 0.05f, 3.f);
  }
  EXPECT_EQ(lanes, kernelIsa() == KernelIsa::kAvx512 ? 1 : 0);
  nk_desc_release(ctx);
}

// Stride-2 layers with whole blocks of 16 output channels, which the 512-bit channel-lane body reads in place:
// pads 0, 1, 2 and 3 (kernel rows wholly in the padding, border columns on both sides), odd and even sizes, rows
// that leave a short last tile, one output column (all border), 1x1, 5x5 and dilated kernels, two images, an
// input past the band budget, 16 to 64 output channels; output planes a multiple of 2 KiB apart, whose rows the
// body gathers before it copies them out (rows of one tile with border columns on both sides, rows wider than
// the gathering buffer, a last single block, two images, padding 0 and 2, a 5x5 and a dilated kernel); on one
// thread and on three and four (which cut rows and blocks of 16 anywhere), bare, with a ReLU and with a leaky,
// clipped activation with per-channel slopes. The same layer as when the output overlaps the input (read from a
// copy of it) gives the same values bit for bit, and the threads change nothing either.
TEST(FastConvKernels, StridedLayersReadInPlaceAgreeWithTheReference) {
  void* three = nullptr;
  void* four = nullptr;
  ASSERT_EQ(nk_context_create(&three, 3), kSuccess);
  ASSERT_EQ(nk_context_create(&four, 4), kSuccess);
  // n, c, h, w, oc, kh, kw, stride, pad, dilation, group
  const Shape shapes[] = {{1, 16, 19, 30, 32, 3, 3, 2, 1, 1, 1},  {1, 16, 20, 31, 16, 3, 3, 2, 0, 1, 1},
                          {1, 24, 17, 45, 48, 3, 3, 2, 3, 1, 1},  {2, 32, 13, 29, 32, 5, 5, 2, 2, 1, 1},
                          {1, 20, 15, 40, 16, 3, 3, 2, 1, 2, 1},  {1, 128, 9, 12, 64, 3, 3, 2, 1, 1, 1},
                          {1, 16, 70, 150, 32, 3, 3, 2, 1, 1, 1}, {1, 17, 5, 2, 16, 3, 3, 2, 1, 1, 1},
                          {1, 32, 9, 10, 48, 1, 1, 2, 0, 1, 1},   {1, 64, 12, 97, 32, 3, 3, 2, 1, 1, 1},
                          {1, 16, 64, 64, 32, 3, 3, 2, 1, 1, 1},  {1, 16, 256, 15, 32, 3, 3, 2, 1, 1, 1},
                          {1, 24, 16, 1024, 48, 3, 3, 2, 1, 1, 1}, {1, 16, 33, 129, 16, 3, 3, 2, 0, 1, 1},
                          {1, 32, 64, 32, 32, 5, 5, 2, 2, 1, 1},  {1, 16, 64, 64, 32, 3, 3, 2, 2, 2, 1},
                          {2, 16, 64, 32, 32, 3, 3, 2, 1, 1, 1}};
  int lanes = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    ASSERT_EQ(conv.shapeStatus, kSuccess);
    lanes += nk_direct_channel_lanes(&conv.d, conv.wt);
    const auto expected = conv.reference();
    std::vector<float> slopes(size_t(s.oc));
    for (int c = 0; c < s.oc; ++c) slopes[size_t(c)] = c % 4 ? 0.03f * float(c) : 0.f;
    NkEpilogue relu;
    relu.rectify = true;
    const NkEpilogue none, leaky = leakyClipped(slopes, 2.5f);
    for (const NkEpilogue* e : {&none, static_cast<const NkEpilogue*>(&relu), &leaky}) {
      const auto want = activatedCopy(*e, conv.out, expected);
      const auto one = conv.run(kAlgoDirect, nullptr, e);
      expectClose(one, want, 1e-4);
      NkEpilogue copied = *e;
      copied.overlapsInput = true;
      EXPECT_EQ(conv.run(kAlgoDirect, nullptr, &copied), one);
      for (const void* threads : {three, four}) EXPECT_EQ(conv.run(kAlgoDirect, threads, e), one);
    }
  }
  EXPECT_EQ(lanes, kernelIsa() == KernelIsa::kAvx512 ? int(std::size(shapes)) : 0);
  nk_desc_release(three);
  nk_desc_release(four);
}

// The register blocks' tap forms: 1x1 kernels (read in place, with a last partial run, on strided planes and on
// padded ones) and kernels of any taps: 3x3 stride-1 ones on rows wq apart (no padding, one and two columns of it;
// rows narrower than a vector, exactly one, one and a bit, one column, two groups, channel counts off the block of
// 8, position counts off the run, a large input; one past the cache budget copied band by band), the 7x7 stem,
// strided layers whose runs follow the output's rows, and heads of fewer outputs than a block; on one thread and
// on three, bare and with a leaky, clipped activation fused in.
TEST(FastConvKernels, RegisterBlockTapFormsAgreeWithTheReference) {
  void* ctx = nullptr;
  ASSERT_EQ(nk_context_create(&ctx, 3), kSuccess);
  const Shape shapes[] = {
      {1, 12, 7, 9, 13, 1, 1, 1, 0, 1, 1}, {2, 5, 18, 24, 20, 1, 1, 1, 0, 1, 1}, {1, 6, 9, 11, 8, 1, 1, 2, 0, 1, 1},
      {1, 6, 5, 7, 9, 1, 1, 1, 1, 1, 1}, {1, 9, 10, 13, 11, 3, 3, 1, 0, 1, 1}, {1, 7, 9, 8, 10, 3, 3, 1, 2, 1, 1},
      {1, 10, 9, 5, 12, 3, 3, 1, 1, 1, 1}, {1, 8, 6, 16, 8, 3, 3, 1, 1, 1, 1}, {1, 11, 18, 24, 19, 3, 3, 1, 1, 1, 1},
      {2, 6, 7, 17, 7, 3, 3, 1, 1, 1, 1}, {1, 5, 11, 1, 9, 3, 3, 1, 1, 1, 1}, {1, 16, 9, 10, 16, 3, 3, 1, 1, 1, 2},
      {1, 24, 60, 70, 10, 3, 3, 1, 1, 1, 1}, {1, 32, 60, 70, 10, 3, 3, 1, 1, 1, 1},
      {1, 1, 37, 45, 16, 7, 7, 2, 3, 1, 1},
      // Strided rows a few runs wide, computed run by run along the output's rows: whole runs, a last vector
      // in part, and bands of rows.
      {1, 1, 20, 192, 16, 7, 7, 2, 3, 1, 1}, {1, 3, 11, 180, 12, 3, 3, 2, 1, 1, 1},
      {1, 2, 200, 384, 9, 7, 7, 2, 3, 1, 1},
      // A detector's heads on one input channel: 3, 2 and 1 outputs (fewer than a block computes) under large
      // kernels whose padding spans most of the input.
      {1, 1, 40, 52, 3, 18, 18, 1, 9, 1, 1}, {1, 1, 21, 37, 2, 6, 32, 1, 3, 1, 1}, {1, 1, 33, 41, 1, 17, 17, 1, 8, 1, 1},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    expectDirectAgrees(Conv(s), ctx, 0.1f, 2.f);
  }
  nk_desc_release(ctx);
}

// Without packed weights the direct algorithm takes the depthwise kernel itself, on one thread or three (the
// last shape is large enough to be shared out), and that kernel applies a leaky, clipped activation with
// per-channel slopes as the separate pass does.
TEST(FastConvKernels, DepthwiseOnPlainWeightsAgreesWithTheReference) {
  void* ctx = nullptr;
  ASSERT_EQ(nk_context_create(&ctx, 3), kSuccess);
  std::vector<Shape> shapes;
  for (const Shape& s : kShapes)
    if (s.group == s.c && s.oc == s.c) shapes.push_back(s);
  const int depthwise = int(shapes.size());
  shapes.push_back({1, 48, 150, 190, 48, 3, 3, 1, 1, 1, 48});
  int vectorised = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    vectorised += nk_depthwise_vectorised(&conv.d, conv.in, conv.wt, conv.out);
    const auto expected = conv.reference();
    for (const void* threads : {static_cast<const void*>(nullptr), static_cast<const void*>(ctx)}) {
      std::vector<float> y(conv.out.count, 99.f);
      ASSERT_EQ(nk_conv_forward(threads, conv.in, conv.x.data(), conv.wt, conv.w.data(), conv.bias, conv.b.data(),
                                &conv.d, kAlgoDirect, nullptr, nullptr, conv.out, y.data()),
                kSuccess);
      expectClose(y, expected, 1e-4);
    }
    std::vector<float> slopes(size_t(s.c));
    for (int c = 0; c < s.c; ++c) slopes[size_t(c)] = 0.05f * float(c + 1);
    const NkEpilogue e = leakyClipped(slopes, 0.75f);
    const auto activated = activatedCopy(e, conv.out, expected);
    for (int32_t threads : {1, 3}) {
      std::vector<float> y(conv.out.count, 99.f);
      nk_depthwise_forward(conv.in, conv.x.data(), conv.wt, conv.w.data(), conv.b.data(), &conv.d, conv.out,
                           y.data(), threads, &e);
      expectClose(y, activated, 1e-4);
    }
  }
  EXPECT_GE(depthwise, 10);
  // The vector bodies take the 3x3 stride-1 rows of 8 and more, unless the baseline limit is on.
  EXPECT_EQ(vectorised, kernelIsa() == KernelIsa::kBaseline ? 0 : 8);
  nk_desc_release(ctx);
}

namespace {

struct AcceptanceRule {
  Shape s;
  bool taken;
};

// Each rule's layer is taken by `algo` or refused, as the rule says, at every input size h x (h + 1) of `sizes`.
void expectAcceptedAtEverySize(int32_t algo, const std::vector<AcceptanceRule>& rules, const std::vector<int>& sizes) {
  for (const AcceptanceRule& r : rules) {
    SCOPED_TRACE(label(r.s));
    for (int hw : sizes) {
      Shape s = r.s;
      s.h = hw;
      s.w = hw + 1;
      Conv conv(s);
      uint64_t ws = 0;
      EXPECT_EQ(nk_conv_algo_test(nullptr, conv.in, conv.wt, conv.out, &conv.d, algo, &ws) == kSuccess, r.taken)
          << hw;
    }
  }
}

}  // namespace

TEST(FastConvKernels, WinogradTakesThreeByThreeStrideOneAtAnyInputSize) {
  const std::vector<AcceptanceRule> rules = {
      {{1, 8, 10, 9, 8, 3, 3, 1, 1, 1, 1}, true}, {{1, 64, 4, 4, 32, 3, 3, 1, 0, 1, 1}, true},
      {{1, 4, 10, 9, 8, 3, 3, 1, 1, 1, 1}, false}, {{1, 8, 10, 9, 4, 3, 3, 1, 1, 1, 1}, false},
      {{1, 8, 10, 9, 8, 3, 3, 2, 1, 1, 1}, false}, {{1, 8, 10, 9, 8, 3, 3, 1, 2, 2, 1}, false},
      {{1, 16, 10, 9, 16, 3, 3, 1, 1, 1, 2}, false}, {{1, 8, 10, 9, 8, 1, 1, 1, 0, 1, 1}, false},
      {{1, 8, 10, 9, 8, 5, 5, 1, 2, 1, 1}, false},
  };
  expectAcceptedAtEverySize(kAlgoWinograd2x2, rules, {3, 7, 40});
}

TEST(FastConvKernels, PackedSizesAndRefusals) {
  Conv conv({1, 8, 6, 6, 8, 3, 3, 1, 1, 1, 1});
  uint64_t bytes = 1;
  ASSERT_EQ(nk_conv_packed_size(nullptr, &conv.d, conv.wt, kAlgoWinograd2x2, &bytes), kSuccess);
  EXPECT_EQ(bytes, 16u * 8 * 8 * sizeof(float));
  ASSERT_EQ(nk_conv_packed_size(nullptr, &conv.d, conv.wt, kAlgoGemm, &bytes), kSuccess);
  EXPECT_EQ(bytes, 0u);  // the weight tensor already is the GEMM's row-major matrix
  // Winograd without its packed kernels refuses instead of writing nothing.
  uint64_t ws = 0;
  ASSERT_EQ(nk_conv_algo_test(nullptr, conv.in, conv.wt, conv.out, &conv.d, kAlgoWinograd2x2, &ws), kSuccess);
  std::vector<float> scratch(ws / 4 + 1), y(conv.out.count);
  EXPECT_EQ(nk_conv_forward(nullptr, conv.in, conv.x.data(), conv.wt, conv.w.data(), conv.bias, conv.b.data(),
                            &conv.d, kAlgoWinograd2x2, scratch.data(), nullptr, conv.out, y.data()),
            kNullPointer);
  EXPECT_EQ(nk_conv_forward(nullptr, conv.in, conv.x.data(), conv.wt, conv.w.data(), conv.bias, conv.b.data(),
                            &conv.d, kAlgoWinograd4x4, scratch.data(), nullptr, conv.out, y.data()),
            kNotSupported);
  // A bias-free GEMM starts from zero, not from what the output held.
  Conv small({1, 4, 5, 5, 4, 3, 3, 1, 1, 1, 1});
  TensorDesc none;
  ASSERT_EQ(nk_conv_algo_test(nullptr, small.in, small.wt, small.out, &small.d, kAlgoGemm, &ws), kSuccess);
  std::vector<float> s2(ws / 4 + 1), gemm(small.out.count, 99.f), ref(small.out.count, -5.f);
  ASSERT_EQ(nk_conv_forward(nullptr, small.in, small.x.data(), small.wt, small.w.data(), none, nullptr, &small.d,
                            kAlgoGemm, s2.data(), nullptr, small.out, gemm.data()),
            kSuccess);
  ASSERT_EQ(nk_conv_reference(small.in, small.x.data(), small.wt, small.w.data(), none, nullptr, &small.d, small.out,
                              ref.data()),
            kSuccess);
  expectClose(gemm, ref, 1e-4);
}

namespace {

// F(4x4, 3x3) on random data of the ranges here stays within about 1e-5 of the output's scale (worst measured
// 9e-6, with 128 input channels); a wrong tap, tile or coefficient is off by the size of the values themselves.
constexpr double kWinogradError = 3e-5;

// The largest magnitude of y: the scale of a layer's outputs.
double scaleOf(const std::vector<float>& y) {
  double scale = 0;
  for (float v : y) scale = std::max(scale, double(std::fabs(v)));
  return scale;
}

// The largest difference from the expected values relative to the scale of the convolution's outputs (by default
// the expected values' own; with an activation that clips, the outputs' before it): Winograd rounds differently
// from the direct sum, by about the same amount on every output of a layer.
double errorToScale(const std::vector<float>& got, const std::vector<float>& expected, double scale = 0) {
  EXPECT_EQ(got.size(), expected.size());
  double err = 0;
  for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i)
    err = std::max(err, double(std::fabs(got[i] - expected[i])));
  return err / std::max(scale > 0 ? scale : scaleOf(expected), 1e-30);
}

// The activations an output transform can apply as it stores: none, ReLU, leaky with one slope, leaky with
// per-channel slopes (some zero) and clipped.
struct Activation {
  const char* label;
  NkEpilogue e;
};

std::vector<Activation> activations(const std::vector<float>& slopes) {
  NkEpilogue relu, leaky;
  relu.rectify = true;
  leaky.rectify = true;
  leaky.slope = 0.1f;
  return {{"none", NkEpilogue{}}, {"relu", relu}, {"leaky", leaky}, {"slopes, clipped", leakyClipped(slopes, 1.5f)}};
}

}  // namespace

// F(4x4, 3x3) against the reference: outputs that are and are not multiples of 4 in either direction, one row and
// one column, pads 0 to 2, channel counts from the smallest taken to past 64 and off the blocks of 8 and 16, tile
// counts below, at and past a vector of 16 and past one block, two images, with and without bias, under every
// activation form fused into the store. The 3x3 layers of the table above that it takes join them.
TEST(FastConvKernels, Winograd4x4AgreesWithTheReference) {
  // n, c, h, w, oc, kh, kw, stride, pad, dilation, group
  std::vector<Shape> shapes = {
      {1, 16, 8, 8, 16, 3, 3, 1, 1, 1, 1},    {1, 16, 9, 11, 17, 3, 3, 1, 1, 1, 1},
      {1, 19, 10, 7, 24, 3, 3, 1, 0, 1, 1},   {2, 16, 13, 14, 16, 3, 3, 1, 2, 1, 1},
      {1, 33, 1, 9, 20, 3, 3, 1, 1, 1, 1},    {1, 20, 12, 1, 33, 3, 3, 1, 1, 1, 1},
      {1, 17, 3, 5, 16, 3, 3, 1, 0, 1, 1},    {1, 72, 18, 24, 80, 3, 3, 1, 1, 1, 1},
      {1, 128, 11, 70, 19, 3, 3, 1, 1, 1, 1}, {2, 24, 37, 29, 31, 3, 3, 1, 1, 1, 1},
      {1, 16, 66, 61, 16, 3, 3, 1, 2, 1, 1},  {1, 65, 6, 7, 129, 3, 3, 1, 1, 1, 1},
      {1, 48, 4, 4, 16, 3, 3, 1, 2, 1, 1},    {1, 8, 13, 10, 9, 3, 3, 1, 1, 1, 1},
      {1, 11, 6, 5, 8, 3, 3, 1, 2, 1, 1},
  };
  for (const Shape& s : kShapes)
    if (s.kh == 3 && s.kw == 3 && s.stride == 1 && s.dilation == 1 && s.group == 1) shapes.push_back(s);
  int taken = 0;
  double worst = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    ASSERT_EQ(conv.shapeStatus, kSuccess);
    if (conv.run(kAlgoWinograd4x4F3x3).empty()) {
      EXPECT_TRUE(s.c < 8 || s.oc < 8);
      continue;
    }
    ++taken;
    std::vector<float> slopes(size_t(s.oc));
    for (int c = 0; c < s.oc; ++c) slopes[size_t(c)] = c % 3 ? 0.02f * float(c) : 0.f;
    for (bool bias : {true, false}) {
      Conv variant = conv;
      if (!bias) variant.bias = TensorDesc{};
      const auto expected = variant.reference();
      for (const Activation& a : activations(slopes)) {
        SCOPED_TRACE(testing::Message() << a.label << (bias ? ", bias" : ", no bias"));
        const auto want = activatedCopy(a.e, variant.out, expected);
        const auto got = variant.run(kAlgoWinograd4x4F3x3, nullptr, &a.e);
        const double err = errorToScale(got, want, scaleOf(expected));
        worst = std::max(worst, err);
        EXPECT_LT(err, kWinogradError);
      }
    }
  }
  EXPECT_EQ(taken, 22);
  RecordProperty("worst_error_to_scale", testing::PrintToString(worst));
}

// The work is cut into blocks of tiles and of output channels for the threads; every value is computed the same
// way whatever the cut, so 1, 3 and 4 threads give the same bits: a plane of one block, planes of a few blocks
// (the output channels cut too), two images, a plane of many blocks (sized for the threads), with a fused
// activation.
TEST(FastConvKernels, Winograd4x4OnKernelThreadsGivesTheSameBits) {
  void* three = nullptr;
  void* four = nullptr;
  ASSERT_EQ(nk_context_create(&three, 3), kSuccess);
  ASSERT_EQ(nk_context_create(&four, 4), kSuccess);
  const Shape shapes[] = {{1, 128, 18, 24, 136, 3, 3, 1, 1, 1, 1}, {1, 64, 36, 47, 64, 3, 3, 1, 1, 1, 1},
                          {1, 32, 72, 96, 40, 3, 3, 1, 1, 1, 1}, {2, 48, 20, 22, 24, 3, 3, 1, 0, 1, 1},
                          {1, 32, 130, 120, 24, 3, 3, 1, 1, 1, 1}};
  NkEpilogue relu;
  relu.rectify = true;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    const auto one = conv.run(kAlgoWinograd4x4F3x3, nullptr, &relu);
    ASSERT_FALSE(one.empty());
    EXPECT_LT(errorToScale(one, activatedCopy(relu, conv.out, conv.reference())), kWinogradError);
    const uint64_t before = nk_shared_runs();
    for (const void* threads : {three, four}) EXPECT_EQ(conv.run(kAlgoWinograd4x4F3x3, threads, &relu), one);
    EXPECT_GE(nk_shared_runs() - before, 2u);
  }
  nk_desc_release(three);
  nk_desc_release(four);
}

// Taken for 3x3 stride-1 undilated ungrouped layers from 8 input and output channels on, whatever the input's
// size, so the weights packed for one input size serve a reshaped layer: packed once on one size, the forward on
// other sizes (smaller, larger, another aspect) still agrees with the reference.
TEST(FastConvKernels, Winograd4x4TakesItsLayersAtAnyInputSizeAndKeepsItsPacking) {
  const std::vector<AcceptanceRule> rules = {
      {{1, 8, 10, 9, 8, 3, 3, 1, 1, 1, 1}, true},    {{1, 256, 4, 4, 32, 3, 3, 1, 0, 1, 1}, true},
      {{1, 7, 10, 9, 32, 3, 3, 1, 1, 1, 1}, false},  {{1, 32, 10, 9, 7, 3, 3, 1, 1, 1, 1}, false},
      {{1, 32, 10, 9, 32, 3, 3, 2, 1, 1, 1}, false}, {{1, 32, 10, 9, 32, 3, 3, 1, 2, 2, 1}, false},
      {{1, 32, 10, 9, 32, 3, 3, 1, 1, 1, 2}, false}, {{1, 32, 10, 9, 32, 1, 1, 1, 0, 1, 1}, false},
      {{1, 32, 10, 9, 32, 5, 5, 1, 2, 1, 1}, false},
  };
  expectAcceptedAtEverySize(kAlgoWinograd4x4F3x3, rules, {3, 7, 40, 130});
  Conv first({1, 24, 9, 13, 40, 3, 3, 1, 1, 1, 1});
  uint64_t bytes = 0;
  ASSERT_EQ(nk_conv_packed_size(nullptr, &first.d, first.wt, kAlgoWinograd4x4F3x3, &bytes), kSuccess);
  std::vector<float> packed(bytes / 4 + 1);
  ASSERT_EQ(nk_conv_pack(nullptr, &first.d, first.wt, kAlgoWinograd4x4F3x3, first.w.data(), nullptr, packed.data()),
            kSuccess);
  for (auto [h, w] : {std::pair{9, 13}, std::pair{2, 3}, std::pair{50, 31}, std::pair{17, 90}}) {
    SCOPED_TRACE(testing::Message() << h << "x" << w);
    Conv reshaped({1, 24, h, w, 40, 3, 3, 1, 1, 1, 1});
    reshaped.w = first.w;
    uint64_t ws = 0, again = 0;
    ASSERT_EQ(nk_conv_algo_test(nullptr, reshaped.in, reshaped.wt, reshaped.out, &reshaped.d, kAlgoWinograd4x4F3x3,
                                &ws),
              kSuccess);
    ASSERT_EQ(nk_conv_packed_size(nullptr, &reshaped.d, reshaped.wt, kAlgoWinograd4x4F3x3, &again), kSuccess);
    EXPECT_EQ(again, bytes);
    std::vector<float> y(reshaped.out.count, 99.f);
    ASSERT_EQ(nk_conv_forward(nullptr, reshaped.in, reshaped.x.data(), reshaped.wt, nullptr, reshaped.bias,
                              reshaped.b.data(), &reshaped.d, kAlgoWinograd4x4F3x3, nullptr, packed.data(),
                              reshaped.out, y.data()),
              kSuccess);
    EXPECT_LT(errorToScale(y, reshaped.reference()), kWinogradError);
  }
  // Without its packed kernels it refuses instead of writing nothing.
  std::vector<float> y(first.out.count);
  EXPECT_EQ(nk_conv_forward(nullptr, first.in, first.x.data(), first.wt, first.w.data(), first.bias, first.b.data(),
                            &first.d, kAlgoWinograd4x4F3x3, nullptr, nullptr, first.out, y.data()),
            kNullPointer);
}

// An output in the input's memory (the network's activation output reusing the convolution's input block, same
// size when the channel counts match and the padding keeps the plane): the input is read whole before the first
// block writes, on one thread and on three, for one block of tiles and for many.
TEST(FastConvKernels, Winograd4x4WritingOverItsOwnInputReadsItAllFirst) {
  void* ctx = nullptr;
  ASSERT_EQ(nk_context_create(&ctx, 3), kSuccess);
  const Shape shapes[] = {{1, 32, 12, 13, 32, 3, 3, 1, 1, 1, 1}, {1, 32, 60, 70, 24, 3, 3, 1, 1, 1, 1},
                          {2, 16, 30, 20, 40, 3, 3, 1, 0, 1, 1}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(label(s));
    Conv conv(s);
    const NkEpilogue e = reluOverTheInput();
    const auto expected = activatedCopy(e, conv.out, conv.reference());
    for (const void* threads : {static_cast<const void*>(nullptr), static_cast<const void*>(ctx)})
      EXPECT_LT(errorToScale(conv.runOverItsInput(kAlgoWinograd4x4F3x3, threads, e), expected), kWinogradError);
  }
  nk_desc_release(ctx);
}
