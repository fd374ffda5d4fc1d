// The kernel context's thread count shares the work of every large layer out among threads: a small backbone
// run with 1, 3 and 4 threads gives the same output under every algorithm the convolutions are forced to, and
// each kind of large layer hands its work to the kernel threads and gives the one-thread result.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/netmodel.h"

using nxr_test::addLayer;

namespace {

struct ConvLayer {
  int outputs, kernel, stride, pad, group;
};

// Plain, strided, pointwise, grouped and depthwise layers, with channel counts that split unevenly; the last
// one strided with whole blocks of 16 output channels (read in place by the 512-bit channel-lane body).
const ConvLayer kLayers[] = {{24, 3, 2, 1, 1}, {40, 3, 1, 1, 1}, {40, 3, 1, 1, 40}, {40, 3, 2, 1, 40},
                             {72, 1, 1, 0, 1}, {72, 3, 1, 1, 4}, {16, 5, 1, 2, 1}, {48, 3, 2, 1, 1}};

struct Network {
  caffe::NetParameter description, weights;
  std::string last;
};

Network network(int h, int w) {
  Network n;
  n.description = nxr_test::inputNet(1, 3, h, w);
  std::string bottom = "data";
  int c = 3;
  unsigned seed = 60;
  for (std::size_t i = 0; i < std::size(kLayers); ++i) {
    const ConvLayer& s = kLayers[i];
    const std::string name = "conv" + std::to_string(i);
    auto* p = addLayer(&n.description, name, "Convolution", {bottom}, {name})->mutable_convolution_param();
    p->set_num_output(s.outputs);
    p->set_kernel_size(s.kernel);
    p->set_stride(s.stride);
    p->set_pad(s.pad);
    p->set_group(s.group);
    auto values = nxr_test::randomValues(std::size_t(s.outputs) * (c / s.group) * s.kernel * s.kernel, seed++, -0.3f, 0.3f);
    const auto bias = nxr_test::randomValues(std::size_t(s.outputs), seed++);
    values.insert(values.end(), bias.begin(), bias.end());
    nxr_test::addWeights(&n.weights, name, values, {int64_t(values.size())});
    addLayer(&n.description, "relu" + std::to_string(i), "ReLU", {name}, {name});
    bottom = name;
    c = s.outputs;
  }
  n.last = bottom;
  return n;
}

// Every convolution forced to `algorithm` (the engine falls back by its policy where it does not apply). The
// Winograd F(4x4, 3x3) algorithm takes the 3x3 stride-1 ungrouped layers only; the others are forced to the
// direct algorithm, as the timed fallback could choose differently from one run to the next.
std::vector<float> run(const Network& n, int threads, int algorithm, const std::vector<float>& x) {
  hpc::nxrwrapper::ModelOptions o;
  o.threadCount = threads;
  hpc::nxrwrapper::NetModel model;
  EXPECT_TRUE(model.create(o));
  std::string algorithms = {7, 9, 0, 0x10};
  for (const ConvLayer& s : kLayers) {
    const bool winograd = s.kernel == 3 && s.stride == 1 && s.group == 1;
    algorithms += char(algorithm != hpc::nxrwrapper::kAlgoWinograd4x4F3x3 || winograd ? algorithm
                                                                                      : hpc::nxrwrapper::kAlgoDirect);
  }
  model.setAlgorithmText(algorithms);
  EXPECT_TRUE(model.load(n.description, n.weights));
  hpc::nxrwrapper::Net net;
  EXPECT_TRUE(net.init(model));
  EXPECT_TRUE(net.prepare());
  hpc::nxrwrapper::Tensor* in = net.findTensor("data");
  if (!in || in->count() != x.size()) return {};
  std::copy(x.begin(), x.end(), in->dataAs<float>());
  net.forward();
  const hpc::nxrwrapper::Tensor* out = net.findTensor(n.last);
  return std::vector<float>(out->dataAs<float>(), out->dataAs<float>() + out->count());
}

}  // namespace

TEST(KernelThreads, ResultsDoNotDependOnTheThreadCount) {
  // The second size is large enough for the direct convolution to work band by band.
  for (auto [h, w] : {std::pair{36, 52}, std::pair{200, 260}}) {
    const Network n = network(h, w);
    const auto x = nxr_test::randomValues(std::size_t(3 * h * w), 70);
    for (int algorithm : {int(hpc::nxrwrapper::kAlgoGemm), int(hpc::nxrwrapper::kAlgoDirect),
                          int(hpc::nxrwrapper::kAlgoWinograd4x4F3x3)}) {
      SCOPED_TRACE(testing::Message() << h << "x" << w << " algorithm " << algorithm);
      const auto one = run(n, 1, algorithm, x);
      ASSERT_FALSE(one.empty());
      for (int threads : {3, 4}) {
        SCOPED_TRACE(threads);
        const auto many = run(n, threads, algorithm, x);
        ASSERT_EQ(many.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i)
          ASSERT_NEAR(many[i], one[i], 1e-5f * std::max(1.f, std::fabs(one[i]))) << "value " << i;
      }
    }
  }
}

namespace {

struct LargeLayer {
  const char* label;
  std::array<int, 4> shape;  // of the input "data"
  std::function<void(caffe::NetParameter*, caffe::NetParameter*)> build;  // adds layer "l" (top "y"), weights
  int algorithm = -1;                                                     // forced convolution algorithm
};

caffe::LayerParameter* layerL(caffe::NetParameter* net, const std::string& type,
                              const std::vector<std::string>& bottoms = {"data"}) {
  return addLayer(net, "l", type, bottoms, {"y"});
}

// A convolution "l" of `outputs` channels, kernel k, with random weights and bias.
void convL(caffe::NetParameter* net, caffe::NetParameter* weights, int inputs, int outputs, int k, int group,
           int stride = 1) {
  auto* p = layerL(net, "Convolution")->mutable_convolution_param();
  p->set_num_output(outputs);
  p->set_kernel_size(k);
  p->set_pad(k / 2);
  p->set_group(group);
  p->set_stride(stride);
  auto values = nxr_test::randomValues(std::size_t(outputs) * (inputs / group) * k * k, 81, -0.3f, 0.3f);
  const auto bias = nxr_test::randomValues(std::size_t(outputs), 82);
  values.insert(values.end(), bias.begin(), bias.end());
  nxr_test::addWeights(weights, "l", values, {int64_t(values.size())});
}

struct Outcome {
  std::vector<float> y;
  uint64_t sharedRuns = 0;  // runs the forward handed to the kernel threads
};

Outcome forwardOn(const LargeLayer& c, int threads) {
  caffe::NetParameter net = nxr_test::inputNet(c.shape[0], c.shape[1], c.shape[2], c.shape[3]), weights;
  c.build(&net, &weights);
  hpc::nxrwrapper::ModelOptions o;
  o.threadCount = threads;
  hpc::nxrwrapper::NetModel model;
  EXPECT_TRUE(model.create(o));
  if (c.algorithm >= 0) model.setAlgorithmText({7, 9, 0, 0x10, char(c.algorithm)});
  EXPECT_TRUE(model.load(net, weights));
  hpc::nxrwrapper::Net n;
  EXPECT_TRUE(n.init(model));
  EXPECT_TRUE(n.prepare());
  hpc::nxrwrapper::Tensor* in = n.findTensor("data");
  if (!in) return {};
  const auto x = nxr_test::randomValues(in->count(), 90);
  std::copy(x.begin(), x.end(), in->dataAs<float>());
  Outcome r;
  const uint64_t before = hpc::nxrwrapper::nk_shared_runs();
  n.forward();
  r.sharedRuns = hpc::nxrwrapper::nk_shared_runs() - before;
  const hpc::nxrwrapper::Tensor* out = n.findTensor("y");
  if (out) r.y.assign(out->dataAs<float>(), out->dataAs<float>() + out->count());
  return r;
}

}  // namespace

TEST(KernelThreads, EveryLargeLayerSharesItsWork) {
  using hpc::nxrwrapper::kAlgoDirect;
  using hpc::nxrwrapper::kAlgoGemm;
  using hpc::nxrwrapper::kAlgoWinograd2x2;
  using hpc::nxrwrapper::kAlgoWinograd4x4F3x3;
  const LargeLayer cases[] = {
      {"max pooling", {1, 16, 96, 128}, [](auto* net, auto*) {
         auto* p = layerL(net, "Pooling")->mutable_pooling_param();
         p->set_kernel_size(3);
         p->set_stride(2);
       }},
      {"average pooling", {2, 8, 96, 128}, [](auto* net, auto*) {
         auto* p = layerL(net, "Pooling")->mutable_pooling_param();
         p->set_pool(caffe::PoolingParameter::AVE);
         p->set_kernel_size(2);
         p->set_stride(2);
       }},
      {"element-wise sum", {1, 16, 96, 128}, [](auto* net, auto*) {
         auto* p = layerL(net, "Eltwise", {"data", "data"})->mutable_eltwise_param();
         p->add_coeff(0.5f);
         p->add_coeff(-2.f);
       }},
      {"ReLU", {1, 16, 96, 128}, [](auto* net, auto*) { layerL(net, "ReLU"); }},
      {"PReLU", {1, 16, 96, 128}, [](auto* net, auto* w) {
         layerL(net, "PReLU");
         nxr_test::addWeights(w, "l", nxr_test::randomValues(16, 83, 0.f, 0.5f), {16});
       }},
      {"sigmoid", {1, 16, 96, 128}, [](auto* net, auto*) { layerL(net, "Sigmoid"); }},
      {"inner product", {1, 32, 16, 24}, [](auto* net, auto* w) {
         layerL(net, "InnerProduct")->mutable_inner_product_param()->set_num_output(160);
         auto values = nxr_test::randomValues(std::size_t(160) * 32 * 16 * 24, 84, -0.1f, 0.1f);
         const auto bias = nxr_test::randomValues(160, 85);
         values.insert(values.end(), bias.begin(), bias.end());
         nxr_test::addWeights(w, "l", values, {});
       }},
      {"convolution, GEMM", {1, 16, 40, 52}, [](auto* net, auto* w) { convL(net, w, 16, 24, 3, 1); }, kAlgoGemm},
      {"convolution, Winograd", {1, 16, 40, 52}, [](auto* net, auto* w) { convL(net, w, 16, 24, 3, 1); },
       kAlgoWinograd2x2},
      {"convolution, Winograd 4x4 tiles", {1, 32, 40, 52}, [](auto* net, auto* w) { convL(net, w, 32, 40, 3, 1); },
       kAlgoWinograd4x4F3x3},
      {"convolution, Winograd 4x4 tiles, two images", {2, 64, 18, 24},
       [](auto* net, auto* w) { convL(net, w, 64, 48, 3, 1); }, kAlgoWinograd4x4F3x3},
      {"convolution, direct, one input channel", {1, 1, 120, 160},
       [](auto* net, auto* w) { convL(net, w, 1, 16, 7, 1); }, kAlgoDirect},
      {"depthwise convolution", {1, 32, 60, 80}, [](auto* net, auto* w) { convL(net, w, 32, 32, 3, 32); },
       kAlgoDirect},
      {"convolution, direct, stride 2 read in place", {1, 16, 96, 130},
       [](auto* net, auto* w) { convL(net, w, 16, 32, 3, 1, 2); }, kAlgoDirect},
  };
  for (const LargeLayer& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome one = forwardOn(c, 1), four = forwardOn(c, 4);
    ASSERT_FALSE(one.y.empty());
    EXPECT_EQ(one.sharedRuns, 0u);
    EXPECT_GE(four.sharedRuns, 1u);
    ASSERT_EQ(four.y.size(), one.y.size());
    for (std::size_t i = 0; i < one.y.size(); ++i)
      ASSERT_NEAR(four.y[i], one.y[i], 1e-5f * std::max(1.f, std::fabs(one.y[i]))) << "value " << i;
  }
}

// A piece that shares out work of its own gets it done inline, on whichever thread runs the piece.
TEST(KernelThreads, NestedSharingRunsEveryInnerPiece) {
  std::vector<int> hits(8 * 16, 0);
  hpc::nxrwrapper::nk_parallel(8, 1, 4, [&](int64_t b, int64_t e) {
    for (int64_t i = b; i < e; ++i)
      hpc::nxrwrapper::nk_parallel(16, 1, 4, [&](int64_t ib, int64_t ie) {
        for (int64_t j = ib; j < ie; ++j) ++hits[std::size_t(i * 16 + j)];
      });
  });
  for (std::size_t k = 0; k < hits.size(); ++k) EXPECT_EQ(hits[k], 1) << k;
}
