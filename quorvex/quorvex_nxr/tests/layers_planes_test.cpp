// Exp, InstanceNorm and Reduce on hand-computed cases, and their refusals at load or prepare.
#include <gtest/gtest.h>

#include <cmath>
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

// ASSERT_EQ returns from this helper alone, so after a size mismatch the calling test still
// carries on. The size check has to come first because the loop indexes want by the length of got.
void expectNear(const std::vector<float>& got, const std::vector<float>& want, float tol = 1e-5f) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "value " << i;
}

}  // namespace

TEST(ExpLayer, ScaleShiftAndBaseIgnored) {
  const std::vector<float> in = {0.f, 1.f, -2.f, 0.5f};
  struct Case {
    float base, scale, shift;
    bool setScaleShift;
  };
  // The first case sets base 2 but still expects powers of e: for x = 1 the wanted value is e,
  // about 2.718, not 2.
  const Case cases[] = {{2.f, 1.f, 0.f, false}, {-1.f, -1.f, 0.f, true}, {-1.f, 0.5f, 1.f, true}};
  for (const Case& c : cases) {
    const auto net = oneLayer("Exp", {1, 1, 2, 2}, [&](caffe::LayerParameter* l) {
      l->mutable_exp_param()->set_base(c.base);
      // When unset, the layer has to fall back to scale 1 and shift 0, the values the first case
      // uses for its expectation.
      if (c.setScaleShift) {
        l->mutable_exp_param()->set_scale(c.scale);
        l->mutable_exp_param()->set_shift(c.shift);
      }
    });
    std::vector<float> want;
    for (float x : in) want.push_back(std::exp(c.scale * x + c.shift));
    SCOPED_TRACE(c.scale);
    expectNear(nxr_test::runOnData(net, in), want);
  }
}

TEST(InstanceNormLayer, PlanesToZeroMeanUnitVariance) {
  // Plane 0: 1, 2, 3, 4 (mean 2.5, variance 1.25); plane 1 constant.
  const auto got = nxr_test::runOnData(oneLayer("InstanceNorm", {1, 2, 2, 2}), {1, 2, 3, 4, 7, 7, 7, 7});
  // The small term added to the variance keeps the constant plane finite: its variance is 0, and 0
  // / sqrt(0.00001) gives the expected 0 instead of 0 / 0.
  const float s = std::sqrt(1.25f + 0.00001f);
  expectNear(got, {-1.5f / s, -0.5f / s, 0.5f / s, 1.5f / s, 0, 0, 0, 0});
  EXPECT_NEAR(got[0], -1.3416f, 1e-4f);
}

TEST(ReduceLayer, MeanAlongTheAxis) {
  const std::array<int, 4> shape = {2, 3, 4, 5};
  const auto in = nxr_test::randomValues(2 * 3 * 4 * 5, 5);
  struct Case {
    int axis;
    std::array<uint64_t, 4> out;
  };
  const Case cases[] = {{1, {2, 1, 4, 5}}, {-1, {2, 3, 4, 1}}, {0, {1, 3, 4, 5}}, {2, {2, 3, 1, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    LayerRunner r;
    ASSERT_TRUE(r.build(oneLayer("Reduce", shape, [&](caffe::LayerParameter* l) {
      l->mutable_reduce_param()->set_axis(c.axis);
    })));
    EXPECT_EQ(r.shape("y"), c.out);
    r.setInput("data", in);
    r.forward();
    // A negative axis counts from the end, so -1 becomes 3 and the width of 5 shrinks to 1.
    const int a = c.axis < 0 ? c.axis + 4 : c.axis;
    std::vector<float> want;
    for (uint64_t n = 0; n < c.out[0]; ++n)
      for (uint64_t ch = 0; ch < c.out[1]; ++ch)
        for (uint64_t h = 0; h < c.out[2]; ++h)
          for (uint64_t w = 0; w < c.out[3]; ++w) {
            double sum = 0;
            for (int j = 0; j < shape[a]; ++j) {
              // The reduced dimension has extent 1 in the output, so its loop index is 0 here and
              // j replaces it to walk the input.
              std::array<uint64_t, 4> at = {n, ch, h, w};
              at[a] = uint64_t(j);
              sum += in[((at[0] * 3 + at[1]) * 4 + at[2]) * 5 + at[3]];
            }
            want.push_back(float(sum / shape[a]));
          }
    expectNear(r.blob("y"), want);
  }
}

TEST(ReduceLayer, BadAxisOrModeDoesNotLoad) {
  // Four dimensions are named by -4 to 3, so these are the first values beyond each end.
  for (int axis : {4, -5}) {
    LayerRunner r;
    EXPECT_FALSE(r.build(oneLayer("Reduce", {1, 2, 3, 4}, [&](caffe::LayerParameter* l) {
      l->mutable_reduce_param()->set_axis(axis);
    }))) << axis;
  }
  LayerRunner r;
  EXPECT_FALSE(r.build(oneLayer("Reduce", {1, 2, 3, 4}, [](caffe::LayerParameter* l) {
    l->mutable_reduce_param()->set_mode(1);
  })));
}
