// Hand cases of BatchNorm and of the types that have no CPU arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_batchnorm.h"
#include "nxrwrapper/tensor.h"

using nxr_test::addLayer;
using nxr_test::inputNet;
using nxr_test::LayerRunner;

// Checks the normalising layers against statistics small enough to work out by hand, and that
// types without CPU arithmetic stop a net from preparing. Stored statistics travel in a second
// NetParameter, filled under the layer's name and handed to build together with the net. One test
// calls the BatchNorm kernel directly, because there the running statistics are plain arrays that
// can be read back after each call.
TEST(BatchNormLayer, StoredStatisticsScaledByTheFactor) {
  caffe::NetParameter net = inputNet(1, 2, 1, 2), w;
  // Epsilon 0 keeps the roots whole, which is what lets the result be compared exactly.
  addLayer(&net, "bn", "BatchNorm", {"data"}, {"y"})->mutable_batch_norm_param()->set_eps(0.f);
  // Means (2, 4), variances (8, 32), factor 2: effective means (1, 2), variances (4, 16).
  nxr_test::addWeights(&w, "bn", {2, 4, 8, 32, 2}, {5});
  LayerRunner r;
  ASSERT_TRUE(r.build(net, w));
  r.setInput("data", {3, -1, 6, 2});
  r.forward();
  // Channel 0: (3 - 1) / 2 = 1 and (-1 - 1) / 2 = -1. Channel 1: (6 - 2) / 4 = 1 and (2 - 2) / 4 =
  // 0.
  EXPECT_EQ(r.blob("y"), (std::vector<float>{1, -1, 1, 0}));
}

TEST(BatchNormLayer, ZeroFactorMeansZeroStatistics) {
  caffe::NetParameter net = inputNet(1, 1, 1, 2), w;
  addLayer(&net, "bn", "BatchNorm", {"data"}, {"data"});
  // Mean 5 and variance 7 must drop out: a factor of 0 counts as a scale of 0, not as a divisor.
  // What remains is x / sqrt(eps) with the default 1e-5, about 316.2 for x = 1.
  nxr_test::addWeights(&w, "bn", {5, 7, 0}, {3});
  LayerRunner r;
  ASSERT_TRUE(r.build(net, w));
  r.setInput("data", {1, -2});
  r.forward();
  auto y = r.blob("data");
  EXPECT_NEAR(y[0], 1 / std::sqrt(1e-5), 1e-2);
  EXPECT_NEAR(y[1], -2 / std::sqrt(1e-5), 1e-2);
}

TEST(BatchNormKernel, BatchStatisticsUpdateTheStoredOnesOnEveryRun) {
  using namespace hpc::nxrwrapper;
  NkBatchNormDesc d;
  d.useGlobalStats = false;
  d.eps = 0.f;
  TensorDesc in;
  const uint64_t dims[4] = {2, 1, 2, 1};  // W 2, H 1, C 2, N 1
  setDescShape(&in, 4, dims, kFloat32);
  const float x[4] = {1, 3, 5, 5};  // channel 0: mean 2, variance 1; channel 1 constant
  float y[4], mean[2] = {0, 0}, var[2] = {0, 0}, factor = 1.f;
  // The descriptor `in` serves as input and output, since normalising keeps the shape. Mean,
  // variance and factor are updated in place.
  ASSERT_EQ(nk_batchnorm_forward(nullptr, &d, in, x, mean, var, &factor, in, y), kSuccess);
  EXPECT_FLOAT_EQ(y[0], -1.f);
  EXPECT_FLOAT_EQ(y[1], 1.f);
  // Each run keeps 0.999 of the old value and adds the new one. The factor grows by the same rule,
  // so dividing the stored sums by it gives a weighted average.
  EXPECT_FLOAT_EQ(factor, 0.999f + 1.f);
  EXPECT_FLOAT_EQ(mean[0], 2.f);
  EXPECT_FLOAT_EQ(var[0], 2.f);  // unbiased: 1 x 2 / 1
  ASSERT_EQ(nk_batchnorm_forward(nullptr, &d, in, x, mean, var, &factor, in, y), kSuccess);
  EXPECT_FLOAT_EQ(factor, 0.999f * 1.999f + 1.f);
  // The same batch again: 0.999 x 2 + 2 = 3.998.
  EXPECT_FLOAT_EQ(mean[0], 2.f + 0.999f * 2.f);
  // Only the data type differs from the calls that succeeded, so the type is what gets refused.
  TensorDesc half = in;
  half.dataType = kFloat16;
  EXPECT_EQ(nk_batchnorm_forward(nullptr, &d, half, x, mean, var, &factor, half, y), kNotSupported);
}

TEST(BatchNormLayer, StatisticsMustMatchTheChannels) {
  caffe::NetParameter net = inputNet(1, 2, 1, 2), w;
  addLayer(&net, "bn", "BatchNorm", {"data"}, {"y"});
  // One channel needs a mean, a variance and the factor, which is 3 values; two channels need 2 +
  // 2 + 1 = 5.
  nxr_test::addWeights(&w, "bn", {1, 1, 1}, {3});
  LayerRunner r;
  EXPECT_FALSE(r.build(net, w));
}

TEST(UnsupportedLayers, NetworkWithOneDoesNotPrepare) {
  for (const char* type : {"Normalize", "MovingAvg"}) {
    caffe::NetParameter net = inputNet(1, 2, 2, 2);
    addLayer(&net, "u", type, {"data"}, {"y"});
    hpc::nxrwrapper::NetModel model;
    ASSERT_TRUE(model.create({}));
    ASSERT_TRUE(model.load(net, {}));
    hpc::nxrwrapper::Net n;
    ASSERT_TRUE(n.init(model));
    // Create, load and init accept the type; the refusal comes at prepare, and a forward after
    // that throws instead of running.
    EXPECT_FALSE(n.prepare()) << type;
    EXPECT_THROW(n.forward(), hpc::nxrwrapper::check_error) << type;
  }
}

TEST(BNLayer, StoredAndBatchStatistics) {
  {
    // Stored: scale (2, 1), shift (0, 10), means (1, 0), variances (4, 1); epsilon 0.
    caffe::NetParameter net = inputNet(1, 2, 1, 2), w;
    auto* p = addLayer(&net, "bn", "BN", {"data"}, {"y"})->mutable_bn_param();
    p->set_moving_average(true);
    p->set_var_eps(0.f);
    nxr_test::addWeights(&w, "bn", {2, 1, 0, 10, 1, 0, 4, 1}, {8});
    LayerRunner r;
    ASSERT_TRUE(r.build(net, w));
    r.setInput("data", {3, -1, 5, -5});
    r.forward();
    // Normalise, then scale and shift: (3 - 1) / 2 x 2 + 0 = 2, and (5 - 0) / 1 x 1 + 10 = 15.
    EXPECT_EQ(r.blob("y"), (std::vector<float>{2, -2, 15, 5}));
  }
  // Batch statistics: a constant channel gives its shift everywhere.
  caffe::NetParameter net = inputNet(1, 2, 1, 3), w;
  addLayer(&net, "bn", "BN", {"data"}, {"data"});
  nxr_test::addWeights(&w, "bn", {3, 3, 0.5f, -1, 0, 0, 0, 0}, {8});
  LayerRunner r;
  ASSERT_TRUE(r.build(net, w));
  r.setInput("data", {7, 7, 7, 1, 2, 3});
  r.forward();
  auto y = r.blob("data");
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(y[i], 0.5f);
  // Values 1, 2, 3 have mean 2 and variance 2 / 3, divided by the count and not by count - 1. So
  // (1 - 2) / sqrt(2 / 3) is -sqrt(1.5), then times 3 and minus 1.
  EXPECT_NEAR(y[3], -1 - 3 * std::sqrt(1.5), 1e-5);
  EXPECT_NEAR(y[4], -1, 1e-6);
}

TEST(LRNLayer, AcrossOneChannelAndWithinChannel) {
  {
    caffe::NetParameter net = inputNet(1, 1, 1, 3);
    addLayer(&net, "n", "LRN", {"data"}, {"y"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("data", {1, -2, 3});
    r.forward();
    auto y = r.blob("y");
    for (int i = 0; i < 3; ++i) {
      const double x = std::vector<double>{1, -2, 3}[i];
      // The sum has one term, as there is one channel, yet it is still divided by the full window
      // of 5. For x = -2 the base is 1 + 4 / 5 = 1.8.
      EXPECT_NEAR(y[i], x * std::pow(1 + x * x / 5, -0.75), 1e-6);
    }
  }
  // Within: local size 3 on a 1 x 3 row; every 3 x 3 window fits the padded plane, so each divides by 9.
  caffe::NetParameter net = inputNet(1, 1, 1, 3);
  auto* p = addLayer(&net, "n", "LRN", {"data"}, {"y"})->mutable_lrn_param();
  p->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
  p->set_local_size(3);
  p->set_alpha(2.f);
  p->set_beta(1.f);
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  r.setInput("data", {1, 2, 3});
  r.forward();
  auto y = r.blob("y");
  // The sums of squares over the neighbours are 1 + 4 = 5, 1 + 4 + 9 = 14 and 4 + 9 = 13.
  EXPECT_NEAR(y[0], 1 / (1 + 2 * 5.0 / 9), 1e-6);
  EXPECT_NEAR(y[1], 2 / (1 + 2 * 14.0 / 9), 1e-6);
  EXPECT_NEAR(y[2], 3 / (1 + 2 * 13.0 / 9), 1e-6);
}
