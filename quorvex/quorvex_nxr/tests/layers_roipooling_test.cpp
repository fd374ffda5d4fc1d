// Region-of-interest max pooling: hand cases of the bin arithmetic, unsafe regions, the descriptor's refusals,
// and agreement with OpenCV dnn's ROI pooling on random maps and regions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_roipooling.h"

using hpc::nxrwrapper::NkROIPoolingDesc;
using hpc::nxrwrapper::TensorDesc;
using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;
using Roi = std::array<float, 5>;

namespace {

caffe::NetParameter roiNet(std::array<int, 4> features, int rois, int roiValues, int pooledH, int pooledW,
                           float scale) {
  caffe::NetParameter net;
  addInput(&net, "data", features[0], features[1], features[2], features[3]);
  addInput(&net, "roi", rois, roiValues, 1, 1);
  auto* p = addLayer(&net, "pool", "ROIPooling", {"data", "roi"}, {"y"})->mutable_roi_pooling_param();
  p->set_pooled_h(pooledH);
  p->set_pooled_w(pooledW);
  p->set_spatial_scale(scale);
  return net;
}

std::vector<float> flatten(const std::vector<Roi>& rois) {
  std::vector<float> v;
  for (const Roi& r : rois) v.insert(v.end(), r.begin(), r.end());
  return v;
}

// Plane value at (h, w) of a 6 x 8 map: 10 h + w, so every bin's maximum names its bottom-right pixel.
std::vector<float> gridPlane(int h = 6, int w = 8, float sign = 1.f) {
  std::vector<float> v(std::size_t(h) * w);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v[std::size_t(y) * w + x] = sign * float(10 * y + x);
  return v;
}

}  // namespace

TEST(ROIPoolingLayer, BinsTakeTheMaximumOfTheQuantisedRegion) {
  struct Case {
    const char* label;
    Roi roi;
    float scale;
    int pooledH, pooledW;
    float sign;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      // 4 x 4 region split in 2 x 2: bottom-right pixel of each quarter.
      {"quarters", {0, 1, 1, 4, 4}, 1.f, 2, 2, 1.f, {22, 24, 42, 44}},
      // 2.5 rounds to 3 and 4.5 to 5 (halves away from zero): columns 3 .. 5, rows 1 .. 2.
      {"halves round away from zero", {0, 5, 2, 9, 4}, 0.5f, 1, 1, 1.f, {25}},
      // -0.5 and 0.5 become -1 and 1 (rounding to even or toward zero would give the single pixel 0).
      {"negative halves round away from zero", {0, -1, -1, 1, 1}, 0.5f, 1, 1, 1.f, {11}},
      // Corners that coincide: every bin is the single pixel.
      {"one pixel", {0, 3, 2, 3, 2}, 1.f, 2, 2, 1.f, {23, 23, 23, 23}},
      // All-negative maps keep their negative maximum (the start value is the lowest float, not 0).
      {"negative map", {0, 0, 0, 1, 1}, 1.f, 1, 1, -1.f, {0}},
      {"negative map inner", {0, 2, 2, 3, 3}, 1.f, 1, 1, -1.f, {-22}},
      // A region wholly outside the map: every bin is empty and 0.
      {"outside", {0, 20, 20, 30, 30}, 1.f, 2, 2, 1.f, {0, 0, 0, 0}},
      // Half inside on the right: the outside bins are empty.
      {"clipped", {0, 6, 0, 9, 0}, 1.f, 1, 2, 1.f, {7, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LayerRunner r;
    ASSERT_TRUE(r.build(roiNet({1, 1, 6, 8}, 1, 5, c.pooledH, c.pooledW, c.scale)));
    r.setInput("data", gridPlane(6, 8, c.sign));
    r.setInput("roi", flatten({c.roi}));
    r.forward();
    EXPECT_EQ(r.blob("y"), c.expected);
  }
}

TEST(ROIPoolingLayer, OutputShapeFollowsTheRegionsAndChannels) {
  LayerRunner r;
  ASSERT_TRUE(r.build(roiNet({1, 256, 4, 4}, 300, 5, 7, 7, 0.0625f)));
  EXPECT_EQ(r.shape("y"), (std::array<uint64_t, 4>{300, 256, 7, 7}));
}

TEST(ROIPoolingLayer, RegionsPickTheirBatchItemAndUnsafeRegionsReadNothing) {
  LayerRunner r;
  ASSERT_TRUE(r.build(roiNet({2, 2, 6, 8}, 6, 5, 1, 1, 1.f)));
  std::vector<float> data;
  for (float base : {0.f, 100.f, 1000.f, 2000.f}) {
    auto plane = gridPlane();
    for (float& v : plane) v += base;
    data.insert(data.end(), plane.begin(), plane.end());
  }
  r.setInput("data", data);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  r.setInput("roi", flatten({{1.9f, 0, 0, 2, 2},  // truncated to item 1
                             {2, 0, 0, 2, 2},     // past the last item
                             {-1, 0, 0, 2, 2},
                             {0, nan, 0, 2, 2},
                             {0, 0, 0, inf, 2},
                             {0, -1e30f, -1e30f, 1e30f, 1e30f}}));  // finite but huge: the whole plane
  r.forward();
  EXPECT_EQ(r.blob("y"), (std::vector<float>{1022, 2022, 0, 0, 0, 0, 0, 0, 0, 0, 57, 157}));
}

TEST(ROIPoolingLayer, ShortRegionRowsAreLoggedAndYieldZeros) {
  LayerRunner r;
  testing::internal::CaptureStderr();
  const bool built = r.build(roiNet({1, 1, 6, 8}, 2, 4, 1, 1, 1.f));
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(built);
  EXPECT_NE(log.find("The channels of roi must equal to or be greater than 5, but actually it is 4."),
            std::string::npos)
      << log;
  r.setInput("data", gridPlane());
  r.setInput("roi", {0, 0, 0, 5, 0, 0, 5, 5});
  r.forward();
  EXPECT_EQ(r.blob("y"), (std::vector<float>{0, 0}));
}

TEST(ROIPoolingLayer, RefusesPooledSizeZeroAndScaleNotAboveZero) {
  struct Case {
    int pooledH, pooledW;
    float scale;
  };
  for (const Case& c : {Case{0, 2, 1.f}, Case{2, 0, 1.f}, Case{2, 2, 0.f}, Case{2, 2, -0.5f},
                        Case{2, 2, std::numeric_limits<float>::quiet_NaN()}}) {
    SCOPED_TRACE(testing::Message() << c.pooledH << "x" << c.pooledW << " scale " << c.scale);
    LayerRunner r;
    EXPECT_FALSE(r.build(roiNet({1, 1, 6, 8}, 1, 5, c.pooledH, c.pooledW, c.scale)));
  }
}

TEST(ROIPoolingKernel, FirstMaximumInRowOrderWinsInBothFloatWidths) {
  NkROIPoolingDesc d;
  ASSERT_EQ(hpc::nxrwrapper::nk_roipooling_desc_set(&d, 2, 1, 1.f), 0);
  auto run = [&](auto zero) {
    using T = decltype(zero);
    TensorDesc features, rois, out;
    const uint64_t fd[4] = {4, 3, 1, 1}, rd[2] = {5, 1}, od[4] = {2, 1, 1, 1};
    const int32_t type = sizeof(T) == 8 ? hpc::nxrwrapper::kFloat64 : hpc::nxrwrapper::kFloat32;
    hpc::nxrwrapper::setDescShape(&features, 4, fd, type);
    hpc::nxrwrapper::setDescShape(&rois, 2, rd, type);
    hpc::nxrwrapper::setDescShape(&out, 4, od, type);
    EXPECT_EQ(hpc::nxrwrapper::nk_roipooling_check(&d, features, rois, out), 0);
    // 3 x 4 plane; the left bin (columns 0 .. 1) holds 9 twice, the right bin (2 .. 3) is empty of values but 5s.
    const T x[12] = {1, 9, 5, 5, 9, 2, 5, 5, 0, 0, 5, 5};
    const T r[5] = {0, 0, 0, 3, 2};
    T y[2] = {-7, -7};
    int32_t idx[2] = {-9, -9};
    std::vector<T> workspace(2);
    EXPECT_EQ(hpc::nxrwrapper::nk_roipooling_forward(nullptr, &d, features, x, rois, r, workspace.data(), out, y, idx),
              0);
    EXPECT_EQ(y[0], T(9));
    EXPECT_EQ(y[1], T(5));
    EXPECT_EQ(idx[0], 1);  // (0, 1) before (1, 0)
    EXPECT_EQ(idx[1], 2);
  };
  run(0.f);
  run(0.0);
}

TEST(ROIPoolingKernel, RefusesMismatchedTypesAndHalfPrecisionRuns) {
  NkROIPoolingDesc d;
  ASSERT_EQ(hpc::nxrwrapper::nk_roipooling_desc_set(&d, 1, 1, 1.f), 0);
  TensorDesc features, rois, out;
  const uint64_t fd[4] = {4, 4, 1, 1}, rd[2] = {5, 1}, od[4] = {1, 1, 1, 1};
  hpc::nxrwrapper::setDescShape(&features, 4, fd, hpc::nxrwrapper::kFloat64);
  hpc::nxrwrapper::setDescShape(&rois, 2, rd, hpc::nxrwrapper::kFloat32);
  hpc::nxrwrapper::setDescShape(&out, 4, od, hpc::nxrwrapper::kFloat64);
  EXPECT_EQ(hpc::nxrwrapper::nk_roipooling_check(&d, features, rois, out), hpc::nxrwrapper::kInvalidArguments);
  hpc::nxrwrapper::setDescShape(&features, 4, fd, hpc::nxrwrapper::kFloat16);
  hpc::nxrwrapper::setDescShape(&rois, 2, rd, hpc::nxrwrapper::kFloat16);
  hpc::nxrwrapper::setDescShape(&out, 4, od, hpc::nxrwrapper::kFloat16);
  EXPECT_EQ(hpc::nxrwrapper::nk_roipooling_check(&d, features, rois, out), 0);
  uint16_t x[16] = {}, r[5] = {}, y[1] = {};
  EXPECT_EQ(hpc::nxrwrapper::nk_roipooling_forward(nullptr, &d, features, x, rois, r, nullptr, out, y, nullptr),
            hpc::nxrwrapper::kNotSupported);
  hpc::nxrwrapper::setDescShape(&features, 3, fd, hpc::nxrwrapper::kFloat16);
  EXPECT_EQ(hpc::nxrwrapper::nk_roipooling_check(&d, features, rois, out), hpc::nxrwrapper::kInvalidArguments);
}

TEST(ROIPoolingLayer, AgreesWithOpenCV) {
  struct Case {
    std::array<int, 4> features;
    int rois, pooledH, pooledW;
    float scale;
  };
  const Case cases[] = {{{2, 3, 12, 16}, 7, 3, 2, 0.5f}, {{1, 4, 9, 9}, 5, 2, 2, 1.f}, {{2, 2, 20, 24}, 9, 4, 3, 0.25f}};
  unsigned seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pooled " << c.pooledH << "x" << c.pooledW << " scale " << c.scale);
    LayerRunner r;
    ASSERT_TRUE(r.build(roiNet(c.features, c.rois, 5, c.pooledH, c.pooledW, c.scale)));
    const auto data = nxr_test::randomValues(
        std::size_t(c.features[0]) * c.features[1] * c.features[2] * c.features[3], seed++, -3.f, 3.f);
    // Regions inside the input image (map size / scale), corners in order, a few tiny ones.
    const float maxX = float(c.features[3]) / c.scale, maxY = float(c.features[2]) / c.scale;
    const auto u = nxr_test::randomValues(std::size_t(c.rois) * 4, seed++, 0.f, 1.f);
    std::vector<Roi> rois;
    for (int i = 0; i < c.rois; ++i) {
      const float* q = &u[std::size_t(i) * 4];
      const float x1 = q[0] * maxX * 0.8f, y1 = q[1] * maxY * 0.8f;
      rois.push_back({float(i % c.features[0]), x1, y1, x1 + q[2] * (maxX - x1), y1 + q[3] * (maxY - y1)});
    }
    const auto roiValues = flatten(rois);
    r.setInput("data", data);
    r.setInput("roi", roiValues);
    r.forward();

    cv::dnn::LayerParams lp;
    lp.name = "pool";
    lp.type = "ROIPooling";
    lp.set("pooled_h", c.pooledH);
    lp.set("pooled_w", c.pooledW);
    lp.set("spatial_scale", c.scale);
    cv::Mat expected = nxr_test::runOpenCVLayer(
        lp, {{"data", nxr_test::cvBlob({c.features.begin(), c.features.end()}, data)},
             {"roi", nxr_test::cvBlob({c.rois, 5}, roiValues)}});
    const auto got = r.blob("y");
    ASSERT_EQ(expected.total(), got.size());
    const float* e = expected.ptr<float>();
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_FLOAT_EQ(got[i], e[i]) << "element " << i;
  }
}
