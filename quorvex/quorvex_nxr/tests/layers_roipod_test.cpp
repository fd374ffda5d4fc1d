// ROIAlignPoolingPod and ROITransform on hand-computed cases: features linear in x and y make every
// bilinear sample exact, so a bin's value is the mean of its sample positions (or shows what was dropped).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

// Channel c of image n: 1000 n + 100 c + x + 10 y.
std::vector<float> linearMap(int n, int c, int h, int w) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < c; ++k)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v.push_back(float(1000 * i + 100 * k + x + 10 * y));
  return v;
}

caffe::NetParameter podNet(std::array<int, 4> features, int regions, int regionChannels, int ph, int pw, int sample,
                           float scale = 1.f) {
  caffe::NetParameter net;
  addInput(&net, "features", features[0], features[1], features[2], features[3]);
  addInput(&net, "rois", regions, regionChannels, 1, 1);
  auto* p = addLayer(&net, "l", "ROIAlignPoolingPod", {"features", "rois"}, {"y"})->mutable_roi_align_pooling_pod_param();
  p->set_pooled_h(ph);
  p->set_pooled_w(pw);
  p->set_sample_num(sample);
  p->set_spatial_scale(scale);
  return net;
}

}  // namespace

TEST(ROIAlignPoolingPodLayer, BinsAverageTheirSubGridSamples) {
  struct Case {
    const char* what;
    int ph, pw, sample;
    float scale;
    std::vector<float> roi;
    std::vector<float> want;  // channel 0 bins
  };
  const Case cases[] = {
      // Samples at 0.75 and 2.25 on both axes: mean x 1.5, mean y 1.5.
      {"two by two samples", 1, 1, 2, 1.f, {0, 0, 0, 3, 3}, {16.5f}},
      {"four bins of one sample", 2, 2, 1, 1.f, {0, 0, 0, 3, 3}, {8.25f, 9.75f, 23.25f, 24.75f}},
      {"the scale maps the region", 1, 1, 1, 0.5f, {0, 2, 2, 6, 6}, {22.f}},
      {"a region under one pixel is one pixel", 1, 1, 1, 1.f, {0, 1, 1, 1.2f, 1.2f}, {16.5f}},
      {"the last row and column are used twice", 1, 1, 1, 1.f, {0, 3, 3, 4, 4}, {33.f}},
      {"a point below -1 adds nothing", 1, 1, 1, 1.f, {0, -10, -10, -9, -9}, {0.f}},
      // x from -4 to 0: the adaptive grid has four columns, of which only -0.5 (clamped to 0) reads the map.
      {"adaptive grid counts the outside samples", 1, 1, 0, 1.f, {0, -4, 0, 0, 1}, {5.f / 4.f}},
      {"one fixed sample falls outside", 1, 1, 1, 1.f, {0, -4, 0, 0, 1}, {0.f}},
      // A bin 2.3 rows high gets three sample rows: (0.5, 1.5, 2.5) x 2.3 / 3, mean 1.15 -> 11.5 + 0.5.
      {"adaptive grid rounds up", 1, 1, 0, 1.f, {0, 0, 0, 1, 2.3f}, {12.f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerRunner r;
    ASSERT_TRUE(r.build(podNet({1, 5, 4, 4}, 1, 5, c.ph, c.pw, c.sample, c.scale)));
    r.setInput("features", linearMap(1, 5, 4, 4));
    r.setInput("rois", c.roi);
    r.forward();
    const auto y = r.blob("y");
    const std::size_t bins = std::size_t(c.ph * c.pw);
    ASSERT_EQ(y.size(), 5 * bins);
    for (std::size_t ch = 0; ch < 5; ++ch)  // five channels: one full group of four and a group of one
      for (std::size_t b = 0; b < bins; ++b) {
        // A sample that reads the map adds 100 c with its weight; the outside ones add nothing.
        const float offset = c.want[b] == 0.f ? 0.f : 100.f * float(ch) * (c.sample == 0 && c.roi[1] < 0 ? 0.25f : 1.f);
        EXPECT_NEAR(y[ch * bins + b], c.want[b] + offset, 1e-3f) << "channel " << ch << " bin " << b;
      }
  }
}

TEST(ROIAlignPoolingPodLayer, RegionsReadTheirImageAndBadSettingsAreRefused) {
  LayerRunner r;
  ASSERT_TRUE(r.build(podNet({2, 1, 4, 4}, 2, 5, 1, 1, 2)));
  r.setInput("features", linearMap(2, 1, 4, 4));
  r.setInput("rois", {1.7f, 0, 0, 3, 3, 0, 0, 0, 3, 3});
  r.forward();
  EXPECT_EQ(r.blob("y"), (std::vector<float>{1016.5f, 16.5f}));
  r.setInput("rois", {2.f, 0, 0, 3, 3, 0, 0, 0, 3, 3});
  testing::internal::CaptureStderr();
  EXPECT_THROW(r.forward(), hpc::nxrwrapper::check_error);
  testing::internal::GetCapturedStderr();

  struct Bad {
    const char* what;
    caffe::NetParameter net;
  };
  const Bad bad[] = {{"pooled height 0", podNet({1, 1, 4, 4}, 1, 5, 0, 1, 1)},
                     {"pooled width 0", podNet({1, 1, 4, 4}, 1, 5, 1, 0, 1)},
                     {"rows of four values", podNet({1, 1, 4, 4}, 1, 4, 1, 1, 1)},
                     {"a sub-grid of a million samples", podNet({1, 1, 4, 4}, 1, 5, 1, 1, 1000000)}};
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    LayerRunner b;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(b.build(c.net));
    testing::internal::GetCapturedStderr();
  }
  LayerRunner six;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(six.build(podNet({1, 1, 4, 4}, 1, 6, 1, 1, 1)));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("The channels of roi must be 5, but actually it is 6."),
            std::string::npos);
}

TEST(ROIAlignPoolingPodLayer, FeaturesOfNoImageFailTheRunForAnyRegionIndex) {
  // An index in (-1, 0) truncates to image 0, which features of batch 0 do not have.
  for (float index : {-0.5f, 0.f, 0.9f}) {
    SCOPED_TRACE(index);
    LayerRunner r;
    testing::internal::CaptureStderr();
    if (r.build(podNet({0, 5, 6, 6}, 2, 5, 2, 3, 1))) {
      r.setInput("rois", {index, 0, 0, 3, 3, index, 1, 1, 4, 4});
      EXPECT_THROW(r.forward(), hpc::nxrwrapper::check_error);
    }
    testing::internal::GetCapturedStderr();
  }
}

TEST(ROITransformLayer, PointsMapIntoTheirImagesRectangle) {
  caffe::NetParameter net;
  addInput(&net, "points", 2, 4, 1, 1);
  addInput(&net, "rects", 2, 4, 1, 1);
  auto* p = addLayer(&net, "l", "ROITransform", {"points", "rects"}, {"y"})->mutable_roi_transform_param();
  p->set_roi_pooled_h(8);
  p->set_roi_pooled_w(8);
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  r.setInput("points", {4, 2, 0, 0, 8, 8, 2, 4});
  r.setInput("rects", {10, 20, 30, 60, 0, 0, 16, 8});
  r.forward();
  EXPECT_EQ(r.shape("y"), (std::array<uint64_t, 4>{2, 4, 1, 1}));
  EXPECT_EQ(r.blob("y"), (std::vector<float>{20, 30, 10, 20, 16, 8, 4, 4}));

  struct Bad {
    const char* what;
    std::function<void(caffe::NetParameter*)> edit;
  };
  const Bad bad[] = {
      {"rectangles of three values", [](auto* n) { n->set_input_dim(5, 3); }},
      {"fewer rectangles than images", [](auto* n) { n->set_input_dim(4, 1); }},
      {"an odd point blob", [](auto* n) { n->set_input_dim(1, 3); }},
      {"points with a plane", [](auto* n) { n->set_input_dim(2, 2); }},
      {"grid width 0", [](auto* n) { n->mutable_layer(0)->mutable_roi_transform_param()->set_roi_pooled_w(0); }},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    caffe::NetParameter n2 = net;
    c.edit(&n2);
    LayerRunner b;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(b.build(n2));
    testing::internal::GetCapturedStderr();
  }
}
