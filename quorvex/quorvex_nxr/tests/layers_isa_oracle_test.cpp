// The convolution layer, whose depthwise path has one body per instruction set, run through a whole network
// and compared with OpenCV dnn (relative error 1e-4). The same binary runs under each NXR_* limit, so every
// path the limits select meets the same oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"
#include "nxrwrapper/kernels/nk_cpu_features.h"

using nxr_test::inputNet;
using nxr_test::LayerRunner;

namespace {

// One row of settings drives both libraries. The kernel is square and stride, pad and dilation
// apply to both axes. A group equal to c and oc makes the row depthwise, a group of 1 makes it a
// plain convolution, and c must be a multiple of group.
struct ConvCase {
  const char* label;
  int n, c, h, w, oc, k, stride, pad, dilation, group;
};

// Feeds the same fixed-seed input, filter and bias to both libraries, so a failing element fails
// again at the same index. The ASSERT macros return from this helper alone, and the caller goes on
// to its next case.
void compareWithOpenCV(const ConvCase& s) {
  SCOPED_TRACE(s.label);
  const std::size_t inCount = std::size_t(s.n) * s.c * s.h * s.w;
  const auto x = nxr_test::randomValues(inCount, 1, -3.f, 3.f);
  // A filter spans only the channels of its own group. With c = 8, oc = 8 and k = 3, a group of 8
  // needs 8 * 1 * 9 = 72 values and a group of 4 needs 8 * 2 * 9 = 144.
  const auto w = nxr_test::randomValues(std::size_t(s.oc) * (s.c / s.group) * s.k * s.k, 2, -1.f, 1.f);
  const auto b = nxr_test::randomValues(std::size_t(s.oc), 3, -1.f, 1.f);

  // Only net receives the input description; weights starts empty and is filled below, as a
  // separate model file would be.
  caffe::NetParameter net = inputNet(s.n, s.c, s.h, s.w), weights;
  auto* p = nxr_test::addConv(&net, "conv", "data", "y", s.oc, s.k, s.stride, s.pad)->mutable_convolution_param();
  p->set_group(uint32_t(s.group));
  // Caffe's "hole" is the dilation: a 5x5 kernel with hole 2 covers 9 pixels a side, so pad 4
  // keeps the map's size.
  p->set_hole(uint32_t(s.dilation));
  caffe::LayerParameter* wl = weights.add_layer();
  // The weight entry carries just a name and its blobs, so the name must equal the one given to
  // addConv above.
  wl->set_name("conv");
  // Blob order matters: the filter comes first and the bias second, as Caffe stores a convolution.
  for (const auto* blob : {&w, &b}) {
    caffe::BlobProto* bp = wl->add_blobs();
    for (float v : *blob) bp->add_data(v);
  }
  LayerRunner r;
  ASSERT_TRUE(r.build(net, weights));
  r.setInput("data", x);
  r.forward();

  const cv::dnn::LayerParams lp =
      nxr_test::cvConvolution({s.c, s.oc, s.k, s.k, s.stride, s.pad, s.dilation, s.group}, w, b);
  const cv::Mat expected = nxr_test::runOpenCVLayer(lp, {{"data", nxr_test::cvBlob({s.n, s.c, s.h, s.w}, x)}});

  const auto got = r.blob("y");
  const auto shape = r.shape("y");
  // The element loop indexes OpenCV's buffer by got.size(), so unequal totals must stop the
  // comparison here. A wrong dimension with the right total is reported by the next check without
  // hiding the value errors.
  ASSERT_EQ(expected.total(), got.size());
  for (int d = 0; d < 4; ++d) EXPECT_EQ(uint64_t(expected.size[d]), shape[d]) << "dim " << d;
  const float* e = expected.ptr<float>();
  // The bound is relative above magnitude 1 and absolute below it: an expected 50 may be off by
  // 5e-3, an expected 0.01 by 1e-4. Without the floor of 1, values near zero would fail on
  // rounding alone.
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::fabs(got[i] - e[i]), 1e-4 * std::max(1.f, std::fabs(e[i])))
        << "element " << i << ": " << got[i] << " vs " << e[i];
}

}  // namespace

// The limit in this process's environment reaches the kernels: without FMA named, the AVX-with-FMA bodies
// are not taken.
TEST(InstructionSetLimits, TheEnvironmentSelectsThePath) {
  // Presence decides, not content: a variable set to any text, "0" included, counts as named.
  const bool limited =
      std::getenv("NXR_SSE") || std::getenv("NXR_AVX") || std::getenv("NXR_FMA") || std::getenv("NXR_AVX512");
  const auto& f = hpc::nxrwrapper::cpuFeatures();
  // With nothing named, the expected set depends on the machine, which this test can't know.
  if (!limited) GTEST_SKIP() << "no limit set: the probed features stand";
  // Naming one set switches the unnamed ones off. With NXR_SSE and NXR_AVX present, sse and avx
  // must read true while fma and avx512 must read false.
  EXPECT_EQ(f.sse, std::getenv("NXR_SSE") != nullptr);
  EXPECT_EQ(f.avx, std::getenv("NXR_AVX") != nullptr);
  EXPECT_EQ(f.fma, std::getenv("NXR_FMA") != nullptr);
  EXPECT_EQ(f.avx512, std::getenv("NXR_AVX512") != nullptr);
}

TEST(LayersAgainstOpenCVUnderTheLimits, DepthwiseAndGroupedConvolution) {
  // The sizes aim at edges of blocked and vectorised loops: odd widths, channel counts such as 13,
  // 19, 21 and 35, and strides that don't divide the map. For instance 17x23 with k 3, stride 2,
  // pad 1 gives (17 + 2 - 3) / 2 + 1 = 9 rows and (23 + 2 - 3) / 2 + 1 = 12 columns.
  const ConvCase cases[] = {
      {"depthwise 3x3", 1, 8, 10, 9, 8, 3, 1, 1, 1, 8},
      {"depthwise 3x3 no pad, odd width", 2, 5, 7, 13, 5, 3, 1, 0, 1, 5},
      {"depthwise 3x3 stride 2", 1, 16, 12, 11, 16, 3, 2, 1, 1, 16},
      {"depthwise 5x5 dilation 2", 1, 4, 14, 15, 4, 5, 1, 4, 2, 4},
      {"depthwise 1x1", 1, 6, 4, 5, 6, 1, 1, 0, 1, 6},
      {"grouped, two channels a group", 1, 8, 9, 9, 8, 3, 1, 1, 1, 4},
      {"plain 3x3", 1, 3, 9, 11, 4, 3, 1, 1, 1, 1},
      {"3x3 stride 2, odd width, channels off the block", 1, 13, 17, 23, 19, 3, 2, 1, 1, 1},
      {"3x3 padding wider than the kernel's half", 2, 9, 8, 7, 10, 3, 1, 2, 1, 1},
      {"7x7 stride 2 stem", 1, 1, 41, 47, 16, 7, 2, 3, 1, 1},
      {"1x1 with a short last run", 1, 35, 7, 9, 33, 1, 1, 0, 1, 1},
      {"depthwise 3x3 stride 2, odd channels", 1, 21, 15, 19, 21, 3, 2, 1, 1, 21},
      {"3x3 stride 2 dilation 2", 1, 6, 19, 18, 9, 3, 2, 2, 2, 1},
  };
  for (const ConvCase& c : cases) compareWithOpenCV(c);
}

namespace {

struct ActivationCase {
  const char* label;
  const char* type;
  float slope;        // ReLU's negative_slope; PReLU's slopes are per channel
  bool inPlace;       // the activation's top is the convolution's
  bool secondReader;  // the convolution's output is also read by a later layer
};

// Scalar reference for the activation. Any type other than ReLU and PReLU falls through to the
// clamp, so a new type in the table needs its own branch here. The channel matters to PReLU alone:
// v = -2 in channel 3 gives -2 * 0.2 = -0.4.
float activate(const ActivationCase& a, float v, int channel) {
  const std::string type = a.type;
  if (type == "ReLU") return v > 0.f ? v : v * a.slope;
  if (type == "PReLU") return v > 0.f ? v : v * (0.05f * float(channel + 1));
  return std::min(std::max(v, 0.f), 6.f);  // ReLU6
}

// conv -> activation (-> sum with the convolution's own output): the activation may be folded into the
// convolution's output pass; every blob the network still shows must hold what the unfused layers give.
void compareFused(const ActivationCase& a) {
  SCOPED_TRACE(a.label);
  // With k 3, pad 1 and stride 1 the output stays 13x17, which is why h * w can serve as the
  // output's plane size further down.
  const int n = 1, c = 11, h = 13, w = 17, oc = 10, k = 3;
  const auto x = nxr_test::randomValues(std::size_t(n) * c * h * w, 1, -3.f, 3.f);
  const auto wt = nxr_test::randomValues(std::size_t(oc) * c * k * k, 2, -1.f, 1.f);
  const auto b = nxr_test::randomValues(std::size_t(oc), 3, -1.f, 1.f);
  caffe::NetParameter net = inputNet(n, c, h, w), weights;
  nxr_test::addConv(&net, "conv", "data", "m", oc, k, 1, 1);
  // In place, the activation reads and writes "m", so the raw convolution values can no longer be
  // seen under any name.
  const std::string actTop = a.inPlace ? "m" : "y";
  caffe::LayerParameter* act = nxr_test::addLayer(&net, "act", a.type, {"m"}, {actTop});
  if (std::string(a.type) == "ReLU") act->mutable_relu_param()->set_negative_slope(a.slope);
  // The extra reader needs "m" as the network defines it. If the activation is in place, both
  // bottoms are the same blob and z is twice the activated value.
  if (a.secondReader) nxr_test::addLayer(&net, "sum", "Eltwise", {"m", actTop}, {"z"});
  caffe::LayerParameter* wl = weights.add_layer();
  wl->set_name("conv");
  for (const auto* blob : {&wt, &b}) {
    caffe::BlobProto* bp = wl->add_blobs();
    for (float v : *blob) bp->add_data(v);
  }
  // One slope per output channel, 0.05 up to 0.5, by the same formula that activate() uses; the
  // two must change together.
  if (std::string(a.type) == "PReLU") {
    caffe::LayerParameter* sl = weights.add_layer();
    sl->set_name("act");
    caffe::BlobProto* bp = sl->add_blobs();
    for (int i = 0; i < oc; ++i) bp->add_data(0.05f * float(i + 1));
  }
  LayerRunner r;
  ASSERT_TRUE(r.build(net, weights));
  r.setInput("data", x);
  r.forward();

  // OpenCV supplies the bare convolution only; the activation is applied to its result by
  // activate().
  const cv::dnn::LayerParams lp = nxr_test::cvConvolution({c, oc, k, k, 1, 1, 1, 1}, wt, b);
  const cv::Mat conv = nxr_test::runOpenCVLayer(lp, {{"data", nxr_test::cvBlob({n, c, h, w}, x)}});
  const float* e = conv.ptr<float>();
  const std::size_t plane = std::size_t(h) * w;
  const auto got = r.blob(actTop);
  ASSERT_EQ(got.size(), conv.total());
  std::vector<float> activated(got.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Blobs are planar, so i / plane is the channel: with planes of 13 * 17 = 221 values, element
    // 500 lies in channel 2.
    activated[i] = activate(a, e[i], int(i / plane) % oc);
    ASSERT_LE(std::fabs(got[i] - activated[i]), 1e-4 * std::max(1.f, std::fabs(activated[i]))) << "element " << i;
  }
  // Without a later reader, "m" is either the blob just compared or an intermediate that fusion
  // may leave unfilled, so nothing is asserted about it.
  if (!a.secondReader) return;
  const auto mid = r.blob("m"), sum = r.blob("z");
  for (std::size_t i = 0; i < got.size(); ++i) {
    // What "m" must hold depends on the layout: the activated value in place, otherwise the raw
    // convolution, even when the activation was folded into it. The sum gets twice the tolerance
    // because both of its operands carry an error.
    const float m = a.inPlace ? activated[i] : e[i];
    ASSERT_LE(std::fabs(mid[i] - m), 1e-4 * std::max(1.f, std::fabs(m))) << "element " << i;
    ASSERT_LE(std::fabs(sum[i] - (m + activated[i])), 2e-4 * std::max(1.f, std::fabs(m + activated[i])))
        << "element " << i;
  }
}

}  // namespace

TEST(LayersAgainstOpenCVUnderTheLimits, ConvolutionFollowedByAnActivation) {
  // The slope column is read for ReLU only; PReLU takes its slopes from the weights, so its 0 has
  // no effect.
  const ActivationCase cases[] = {
      {"ReLU to its own top", "ReLU", 0.f, false, false},
      {"ReLU in place", "ReLU", 0.f, true, false},
      {"leaky ReLU", "ReLU", 0.125f, false, false},
      {"ReLU whose input is read again", "ReLU", 0.f, false, true},
      {"ReLU in place, read again", "ReLU", 0.f, true, true},
      {"PReLU per channel", "PReLU", 0.f, false, false},
      {"ReLU6", "ReLU6", 0.f, false, false},
      {"ReLU6 read again", "ReLU6", 0.f, false, true},
  };
  for (const ActivationCase& a : cases) compareFused(a);
}
