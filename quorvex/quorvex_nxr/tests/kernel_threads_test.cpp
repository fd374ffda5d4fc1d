// The kernel context's thread count shares convolution work out among threads: a small backbone run with
// 1, 3 and 4 threads gives the same output under every algorithm the convolutions are forced to.
#include <gtest/gtest.h>

#include <cmath>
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

// Plain, strided, pointwise, grouped and depthwise layers, with channel counts that split unevenly.
const ConvLayer kLayers[] = {{24, 3, 2, 1, 1}, {40, 3, 1, 1, 1}, {40, 3, 1, 1, 40}, {40, 3, 2, 1, 40},
                             {72, 1, 1, 0, 1}, {72, 3, 1, 1, 4}, {16, 5, 1, 2, 1}};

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

// Every convolution forced to `algorithm` (the engine falls back by its policy where it does not apply).
std::vector<float> run(const Network& n, int threads, int algorithm, const std::vector<float>& x) {
  hpc::nxrwrapper::ModelOptions o;
  o.threadCount = threads;
  hpc::nxrwrapper::NetModel model;
  EXPECT_TRUE(model.create(o));
  std::string algorithms = {7, 9, 0, 0x10};
  algorithms.append(std::size(kLayers), char(algorithm));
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
    for (int algorithm : {int(hpc::nxrwrapper::kAlgoGemm), int(hpc::nxrwrapper::kAlgoDirect)}) {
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
