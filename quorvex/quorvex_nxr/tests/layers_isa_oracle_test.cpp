// The convolution layer, whose depthwise path has one body per instruction set, run through a whole network
// and compared with OpenCV dnn (relative error 1e-4). The same binary runs under each NXR_* limit, so every
// path the limits select meets the same oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"
#include "nxrwrapper/kernels/nk_cpu_features.h"

using nxr_test::inputNet;
using nxr_test::LayerRunner;

namespace {

struct ConvCase {
  const char* label;
  int n, c, h, w, oc, k, stride, pad, dilation, group;
};

void compareWithOpenCV(const ConvCase& s) {
  SCOPED_TRACE(s.label);
  const std::size_t inCount = std::size_t(s.n) * s.c * s.h * s.w;
  const auto x = nxr_test::randomValues(inCount, 1, -3.f, 3.f);
  const auto w = nxr_test::randomValues(std::size_t(s.oc) * (s.c / s.group) * s.k * s.k, 2, -1.f, 1.f);
  const auto b = nxr_test::randomValues(std::size_t(s.oc), 3, -1.f, 1.f);

  caffe::NetParameter net = inputNet(s.n, s.c, s.h, s.w), weights;
  auto* p = nxr_test::addConv(&net, "conv", "data", "y", s.oc, s.k, s.stride, s.pad)->mutable_convolution_param();
  p->set_group(uint32_t(s.group));
  p->set_hole(uint32_t(s.dilation));
  caffe::LayerParameter* wl = weights.add_layer();
  wl->set_name("conv");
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
  ASSERT_EQ(expected.total(), got.size());
  for (int d = 0; d < 4; ++d) EXPECT_EQ(uint64_t(expected.size[d]), shape[d]) << "dim " << d;
  const float* e = expected.ptr<float>();
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::fabs(got[i] - e[i]), 1e-4 * std::max(1.f, std::fabs(e[i])))
        << "element " << i << ": " << got[i] << " vs " << e[i];
}

}  // namespace

// The limit in this process's environment reaches the kernels: without FMA named, the AVX-with-FMA bodies
// are not taken.
TEST(InstructionSetLimits, TheEnvironmentSelectsThePath) {
  const bool limited = std::getenv("NXR_SSE") || std::getenv("NXR_AVX") || std::getenv("NXR_FMA");
  const auto& f = hpc::nxrwrapper::cpuFeatures();
  if (!limited) GTEST_SKIP() << "no limit set: the probed features stand";
  EXPECT_EQ(f.sse, std::getenv("NXR_SSE") != nullptr);
  EXPECT_EQ(f.avx, std::getenv("NXR_AVX") != nullptr);
  EXPECT_EQ(f.fma, std::getenv("NXR_FMA") != nullptr);
}

TEST(LayersAgainstOpenCVUnderTheLimits, DepthwiseAndGroupedConvolution) {
  const ConvCase cases[] = {
      {"depthwise 3x3", 1, 8, 10, 9, 8, 3, 1, 1, 1, 8},
      {"depthwise 3x3 no pad, odd width", 2, 5, 7, 13, 5, 3, 1, 0, 1, 5},
      {"depthwise 3x3 stride 2", 1, 16, 12, 11, 16, 3, 2, 1, 1, 16},
      {"depthwise 5x5 dilation 2", 1, 4, 14, 15, 4, 5, 1, 4, 2, 4},
      {"depthwise 1x1", 1, 6, 4, 5, 6, 1, 1, 0, 1, 6},
      {"grouped, two channels a group", 1, 8, 9, 9, 8, 3, 1, 1, 1, 4},
      {"plain 3x3", 1, 3, 9, 11, 4, 3, 1, 1, 1, 1},
  };
  for (const ConvCase& c : cases) compareWithOpenCV(c);
}
