// Hand cases of the ROI alignment layers: ROIAlign (maximum over a bin's pixels and its bilinear border
// samples), PSROIAlignPooling (position-sensitive average of bilinear samples) and AlignmentToRoi (mouth and
// eye ROIs from 106 landmarks), with their shape rules and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;
using Shape = std::array<uint64_t, 4>;
using Values = std::vector<float>;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Plane-major values f(n, c, h, w) of an N x C x H x W map.
Values mapOf(const Shape& s, const std::function<float(int, int, int, int)>& f) {
  Values v;
  for (uint64_t n = 0; n < s[0]; ++n)
    for (uint64_t c = 0; c < s[1]; ++c)
      for (uint64_t h = 0; h < s[2]; ++h)
        for (uint64_t w = 0; w < s[3]; ++w) v.push_back(f(int(n), int(c), int(h), int(w)));
  return v;
}

// A ROI layer over features "f" and ROI list "rois" (one item of `roiValues` values per ROI).
caffe::NetParameter roiNet(const std::string& type, const Shape& features, int rois, int roiValues,
                           const std::function<void(caffe::LayerParameter*)>& settings) {
  caffe::NetParameter net;
  addInput(&net, "f", int(features[0]), int(features[1]), int(features[2]), int(features[3]));
  addInput(&net, "rois", rois, roiValues, 1, 1);
  caffe::LayerParameter* l = addLayer(&net, "l", type, {"f", "rois"}, {"y"});
  if (settings) settings(l);
  return net;
}

auto roiAlign(uint32_t ph, uint32_t pw, float scale = 1.f) {
  return [=](caffe::LayerParameter* l) {
    l->mutable_roi_align_param()->set_pooled_h(ph);
    l->mutable_roi_align_param()->set_pooled_w(pw);
    l->mutable_roi_align_param()->set_spatial_scale(scale);
  };
}

auto psroiAlign(int outputDim, int group, int samples, float scale = 1.f) {
  return [=](caffe::LayerParameter* l) {
    auto* p = l->mutable_psroi_align_pooling_param();
    p->set_output_dim(outputDim);
    p->set_group_size(group);
    p->set_sample_num(samples);
    p->set_spatial_scale(scale);
  };
}

// Builds, feeds and runs; the output "y".
Values runRoi(const caffe::NetParameter& net, const Values& features, const Values& rois, Shape* shape = nullptr) {
  LayerRunner r;
  EXPECT_TRUE(r.build(net));
  r.setInput("f", features);
  r.setInput("rois", rois);
  r.forward();
  if (shape) *shape = r.shape("y");
  return r.blob("y");
}

void expectNear(const Values& got, const Values& expected, float tolerance = 1e-5f) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << "element " << i;
}

float linear(int, int, int h, int w) { return float(10 * h + w); }

}  // namespace

// One bin per case on a 5 x 5 map of one channel; the expected value is worked out by hand from the bin's pixels, the
// samples of its fractional borders and its four bilinear corners.
TEST(ROIAlignLayer, BinMaximumOverPixelsBordersAndCorners) {
  // f(w) peaks in the middle column and every row down is 10 lower.
  const float peak[] = {0.f, 5.f, 9.f, 5.f, 0.f};
  auto ridge = [&peak](int, int, int h, int w) { return peak[w] - 10.f * float(h); };
  struct Case {
    const char* label;
    std::function<float(int, int, int, int)> map;
    Values roi;
    float expected;
  };
  const Case cases[] = {
      // Rising map: the far corner (2.5, 2.5) is the largest sample, 10 x 2.5 + 2.5.
      {"far corner", linear, {0, 0.5f, 0.5f, 2.5f, 2.5f}, 27.5f},
      // Falling map: the near corner (0.5, 0.5).
      {"near corner", [](int, int, int h, int w) { return -float(10 * h + w); }, {0, 0.5f, 0.5f, 2.5f, 2.5f}, -5.5f},
      // Only row 1 is integral; the top border at y 0.5 halves rows 0 and 1: f(2) - 5 beats the pixel f(2) - 10
      // and the corners.
      {"top border", ridge, {0, 0.5f, 0.5f, 3.5f, 1.5f}, 4.f},
      // A border at y 0.25 weighs row 0 by 0.75: f(2) - 2.5.
      {"quarter border", ridge, {0, 1.f, 0.25f, 3.f, 1.f}, 6.5f},
      // Integral borders: exactly the pixels of rows and columns 1 to 3 (both ends included).
      {"integral", ridge, {0, 1.f, 1.f, 3.f, 3.f}, -1.f},
      // A left border at x 1.6 weighs column 1 by 0.4 and column 2 by 0.6 on every integral row; column 1
      // peaks on row 2, between the corners' rows 1 and 3.
      {"left border", [](int, int, int h, int w) { return float(w == 1 ? 100 - 10 * std::abs(h - 2) : w); },
       {0, 1.6f, 1.f, 3.f, 3.f}, 0.4f * 100.f + 0.6f * 2.f},
      // The mirrored borders: a right border at x 2.4 weighs column 2 by 0.6 and column 3 by 0.4 ...
      {"right border", [](int, int, int h, int w) { return float(w == 3 ? 100 - 10 * std::abs(h - 2) : w); },
       {0, 1.f, 1.f, 2.4f, 3.f}, 0.6f * 2.f + 0.4f * 100.f},
      // ... and a bottom border at y 3.5 halves rows 3 and 4 on a ridge rising downwards: f(2) + 35.
      {"bottom border", [&peak](int, int, int h, int w) { return peak[w] + 10.f * float(h); },
       {0, 0.5f, 2.5f, 3.5f, 3.5f}, 44.f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Shape s{1, 1, 5, 5};
    expectNear(runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(1, 1)), mapOf(s, c.map), c.roi), {c.expected});
  }
}

TEST(ROIAlignLayer, BinsSplitTheRoiWithoutRoundingAndTheScaleMapsIt) {
  // ROI (1, 1)-(5, 5) at scale 0.5 is (0.5, 0.5)-(2.5, 2.5): 2 x 2 bins of one pixel each; on the rising map
  // every bin's maximum is its far corner.
  const Shape s{1, 1, 4, 4};
  Shape shape;
  expectNear(runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(2, 2, 0.5f)), mapOf(s, linear), {0, 1, 1, 5, 5}, &shape),
             {16.5f, 17.5f, 26.5f, 27.5f});
  EXPECT_EQ(shape, (Shape{1, 1, 2, 2}));
  // A ROI of zero size: every bin is the bilinear value at its corner, 10 x 0.5 + 1.25.
  expectNear(runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(2, 2)), mapOf(s, linear), {0, 1.25f, 0.5f, 1.25f, 0.5f}),
             Values(4, 6.25f));
  // Reversed corners give a ROI of zero size at the first corner.
  expectNear(runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(1, 1)), mapOf(s, linear), {0, 2, 2, 1, 1}), {22.f});
}

TEST(ROIAlignLayer, OutsideTheMapRepeatsTheBorderPixel) {
  const Shape s{1, 1, 3, 3};
  struct Case {
    const char* label;
    bool rising;
    Values roi;
    Values expected;  // 2 x 2 bins
  };
  const Case cases[] = {
      {"above and left, falling map", false, {0, -2.f, -2.f, 0.5f, 0.5f}, {0, 0, 0, 0}},
      {"wholly below and right", true, {0, 5.f, 5.f, 7.5f, 7.5f}, {22, 22, 22, 22}},
      // Columns 3.5 to 4.5 all read column 2; the first bin row ends at y 0.5, halfway to row 1.
      {"right of the map, fractional", true, {0, 3.5f, 0.f, 4.5f, 1.f}, {7, 7, 12, 12}},
      // Bins 1e30 wide end at 0 and reach past the map: bounded work, border pixels.
      {"far outside", true, {0, -1e30f, -1e30f, 1e30f, 1e30f}, {0, 2, 20, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto map = [&c](int, int, int h, int w) { return c.rising ? float(10 * h + w) : -float(10 * h + w); };
    expectNear(runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(2, 2)), mapOf(s, map), c.roi), c.expected);
  }
}

TEST(ROIAlignLayer, EveryRoiReadsItsBatchItemInOutputOrderRoiChannelBin) {
  // Two items of three channels; ROI items of 7 values (the two extra are ignored), batch index truncated.
  const Shape s{2, 3, 3, 3};
  auto map = [](int n, int c, int h, int w) { return float(1000 * c + 100 * n + 10 * h + w); };
  Shape shape;
  const Values y = runRoi(roiNet("ROIAlign", s, 2, 7, roiAlign(1, 2)), mapOf(s, map),
                          {1.7f, 0, 0, 2, 2, -9, -9, /**/ 0, 0, 1, 2, 2, -9, -9}, &shape);
  EXPECT_EQ(shape, (Shape{2, 3, 1, 2}));
  Values expected;
  for (int c = 0; c < 3; ++c) expected.insert(expected.end(), {1000.f * c + 100 + 21, 1000.f * c + 100 + 22});
  for (int c = 0; c < 3; ++c) expected.insert(expected.end(), {1000.f * c + 21, 1000.f * c + 22});
  expectNear(y, expected);
}

TEST(ROIAlignLayer, NonFiniteValuesGiveDefinedBins) {
  const Shape s{1, 1, 3, 3};
  // A NaN pixel never wins; a bin with nothing above the lowest float is 0.
  Values withNaN = mapOf(s, linear);
  withNaN[8] = kNaN;
  expectNear(runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(1, 1)), withNaN, {0, 0, 0, 2, 2}), {21.f});
  expectNear(runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(1, 1)), Values(9, -kInf), {0, 0, 0, 2, 2}), {0.f});
  // A ROI with a non-finite corner has no finite sample in any bin.
  expectNear(runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(2, 2)), mapOf(s, linear), {0, kNaN, 0, 2, 2}), Values(4, 0.f));
}

TEST(ROIAlignLayer, BatchIndexOutsideTheFeaturesFailsTheRun) {
  for (float batch : {2.f, -1.f, kNaN, 1e20f}) {
    SCOPED_TRACE(batch);
    LayerRunner r;
    ASSERT_TRUE(r.build(roiNet("ROIAlign", {2, 1, 3, 3}, 1, 5, roiAlign(1, 1))));
    r.setInput("f", Values(18, 1.f));
    r.setInput("rois", {batch, 0, 0, 1, 1});
    testing::internal::CaptureStderr();
    try {
      r.forward();
      ADD_FAILURE() << "no error";
    } catch (const hpc::nxrwrapper::check_error& e) {
      EXPECT_EQ(e.status(), 8);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nxr check failed, 8"), std::string::npos);
  }
  // Fractions truncate toward zero: -0.5 reads item 0 (its bin's largest pixel is 11), 1.9 item 1 (111).
  const Shape s{2, 1, 3, 3};
  auto byItem = [](int n, int, int h, int w) { return float(100 * n + 10 * h + w); };
  for (const auto& [batch, expected] : {std::pair<float, float>{-0.5f, 11.f}, {0.9f, 11.f}, {1.9f, 111.f}}) {
    SCOPED_TRACE(batch);
    Values y;
    EXPECT_NO_THROW(y = runRoi(roiNet("ROIAlign", s, 1, 5, roiAlign(1, 1)), mapOf(s, byItem), {batch, 0, 0, 1, 1}));
    expectNear(y, {expected});
  }
}

TEST(ROIAlignLayer, FollowsTheRoiCountOfAProposalLayer) {
  // The test proposal layer emits `data` rows {5k, 5k + 1, ..., 5k + 4}: ROI k reads batch item 5k, and its
  // far corner (5k + 3, 5k + 4) is clamped into the 12 x 12 map.
  nxr_test::registerTestLayers();
  caffe::NetParameter net;
  addInput(&net, "data", 1, 1, 1, 1);
  addInput(&net, "f", 11, 1, 12, 12);
  addLayer(&net, "prop", "RpnProposal", {"data"}, {"rois"});
  roiAlign(1, 1)(addLayer(&net, "l", "ROIAlign", {"f", "rois"}, {"y"}));
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  EXPECT_EQ(r.shape("y"), (Shape{8, 1, 1, 1}));
  r.setInput("f", mapOf({11, 1, 12, 12}, [](int n, int, int h, int w) { return float(1000 * n + 10 * h + w); }));
  const Values expected = {43.f, 5098.f, 10121.f};
  for (int rows : {1, 3, 2}) {
    SCOPED_TRACE(rows);
    r.setInput("data", {float(rows)});
    r.forward();
    EXPECT_EQ(r.shape("y"), (Shape{uint64_t(rows), 1, 1, 1}));
    expectNear(r.blob("y"), Values(expected.begin(), expected.begin() + rows));
  }
}

// Position-sensitive channels: bin (ph, pw) of output channel ct reads input channel (ct x g + ph) x g + pw.
TEST(PSROIAlignPoolingLayer, EachBinReadsItsPositionsChannel) {
  // output_dim 2, group 2: 8 channels, each plane constant 10 x channel plus its batch item.
  const Shape s{2, 8, 4, 4};
  auto map = [](int n, int c, int, int) { return float(10 * c + n); };
  Shape shape;
  const Values y = runRoi(roiNet("PSROIAlignPooling", s, 2, 5, psroiAlign(2, 2, 2)), mapOf(s, map),
                          {1, 0, 0, 2, 2, /**/ 0, 0.5f, 0.5f, 2, 2}, &shape);
  EXPECT_EQ(shape, (Shape{2, 2, 2, 2}));
  Values expected;
  for (int n : {1, 0})
    for (int c = 0; c < 8; ++c) expected.push_back(float(10 * c + n));
  expectNear(y, expected);
}

TEST(PSROIAlignPoolingLayer, SamplesInsideTheClampedBinAreAveraged) {
  // One channel, one bin, linear map 10h + w on 5 x 5 (bilinear samples are exact). The bin's size comes from
  // (x2 + 1) x scale - x1 x scale, its limits are clamped to the map, and samples step size / (sample_num + 1)
  // from the clamped start while they stay before the clamped end.
  const Shape s{1, 1, 5, 5};
  struct Case {
    int samples;
    float scale;
    Values roi;
    float expected;
  };
  const Case cases[] = {
      {1, 1.f, {0, 0, 0, 5, 5}, 33.f},       // bin 6 wide, end clamped to 4: the centre (3, 3)
      {2, 1.f, {0, 0, 0, 5, 5}, 22.f},       // steps of 2: the sample at 4 is at the clamped end
      {3, 1.f, {0, 0, 0, 5, 5}, 24.75f},     // 1.5 and 3 along each axis
      {1, 1.f, {0, 0, 0, 3, 3}, 22.f},       // a bin of 4 inside the map: its centre
      {1, 0.5f, {0, 0, 0, 3, 3}, 11.f},      // the 1 is added before scaling: a bin of 2
      {1, 1.f, {0, 1, 1, 0, 0}, 11.55f},     // a size of 0 is raised to 0.1
      {0, 1.f, {0, 0, 0, 3, 3}, 0.f},        // no samples
      {-2, 1.f, {0, 0, 0, 3, 3}, 0.f},
      {2, 1.f, {0, 10, 0, 12, 3}, 0.f},      // wholly right of the map: the clamped bin is empty
      {2, 1.f, {0, kNaN, 0, 3, 3}, 0.f},     // a non-finite corner takes no sample
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sample_num " << c.samples << " roi " << c.roi[1] << "," << c.roi[2] << ","
                                    << c.roi[3] << "," << c.roi[4] << " scale " << c.scale);
    expectNear(runRoi(roiNet("PSROIAlignPooling", s, 1, 5, psroiAlign(1, 1, c.samples, c.scale)), mapOf(s, linear),
                      c.roi),
               {c.expected}, 1e-4f);
  }
}

TEST(PSROIAlignPoolingLayer, BinsOfAGroupTakeTheirCentresAndClampAtTheMapsEnd) {
  // group 2, channel c = 100c + 10h + w; ROI (0, 0)-(3, 3): bins of 2, one sample at each bin's centre, from
  // the channel of the bin's position.
  auto map = [](int, int c, int h, int w) { return float(100 * c + 10 * h + w); };
  const Shape wide{1, 4, 5, 5};
  expectNear(runRoi(roiNet("PSROIAlignPooling", wide, 1, 5, psroiAlign(1, 2, 1)), mapOf(wide, map), {0, 0, 0, 3, 3}),
             {11.f, 113.f, 231.f, 333.f});
  // On 4 x 4 the later bins' ends (4) are clamped to 3: their centres at 3 are not before the end.
  const Shape narrow{1, 4, 4, 4};
  expectNear(runRoi(roiNet("PSROIAlignPooling", narrow, 1, 5, psroiAlign(1, 2, 1)), mapOf(narrow, map),
                    {0, 0, 0, 3, 3}),
             {11.f, 0.f, 0.f, 0.f});
}

TEST(PSROIAlignPoolingLayer, BatchIndexOutsideTheFeaturesFailsTheRun) {
  LayerRunner r;
  ASSERT_TRUE(r.build(roiNet("PSROIAlignPooling", {1, 1, 3, 3}, 1, 5, psroiAlign(1, 1, 1))));
  r.setInput("f", Values(9, 1.f));
  r.setInput("rois", {1, 0, 0, 1, 1});
  testing::internal::CaptureStderr();
  EXPECT_THROW(r.forward(), hpc::nxrwrapper::check_error);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nxr check failed, 8"), std::string::npos);
}

namespace {

// 106 points at (1000, 1000), with the points the ROIs are made from set.
struct Landmarks {
  Values v = Values(212, 1000.f);
  Landmarks& x(int k, float value) {
    v[2 * k] = value;
    return *this;
  }
  Landmarks& y(int k, float value) {
    v[2 * k + 1] = value;
    return *this;
  }
};

// Mouth 84 to 90 across (40) and 87 to 93 down (20); first eye left min(60, 62), right min(90, 85), 35 to 73
// down (10); second eye near the bottom-right corner.
Landmarks face() {
  Landmarks l;
  l.x(84, 100).x(90, 140).y(87, 150).y(93, 170);
  l.x(33, 60).x(52, 62).x(37, 90).x(55, 85).y(35, 80).y(73, 90);
  l.x(38, 230).x(58, 228).x(42, 260).x(61, 270).y(40, 240).y(76, 250);
  return l;
}

// The mouth left of and above the origin.
Landmarks cornerFace() {
  Landmarks l = face();
  l.x(84, -30).x(90, 10).y(87, -5).y(93, 5);
  return l;
}

struct AlignmentRun {
  std::array<Values, 3> rois;
  std::array<Shape, 3> shapes;
};

AlignmentRun runAlignment(const std::vector<Landmarks>& items,
                          const std::function<void(caffe::AlignmentToROIParameter*)>& settings = nullptr) {
  caffe::NetParameter net;
  addInput(&net, "pts", int(items.size()), 212, 1, 1);
  auto* l = addLayer(&net, "a", "AlignmentToRoi", {"pts"}, {"mouth", "eye1", "eye2"});
  if (settings) settings(l->mutable_alignment_to_roi_param());
  LayerRunner r;
  EXPECT_TRUE(r.build(net));
  Values all;
  for (const Landmarks& item : items) all.insert(all.end(), item.v.begin(), item.v.end());
  r.setInput("pts", all);
  r.forward();
  AlignmentRun out;
  const char* names[3] = {"mouth", "eye1", "eye2"};
  for (int k = 0; k < 3; ++k) {
    out.rois[k] = r.blob(names[k]);
    out.shapes[k] = r.shape(names[k]);
  }
  return out;
}

}  // namespace

TEST(AlignmentToRoiLayer, MouthAndEyeSquaresWithTheirClamps) {
  const AlignmentRun run = runAlignment({face(), cornerFace()});
  for (const Shape& s : run.shapes) EXPECT_EQ(s, (Shape{2, 5, 1, 1}));
  // Mouth: centre (120, 160), side 40 x 1.5; at the corner: centre (-10, 0), side 60, clamped to 0.
  EXPECT_EQ(run.rois[0], (Values{0, 90, 130, 150, 190, /**/ 1, 0, 0, 20, 30}));
  // First eye: centre (72.5, 85), side 25 x 1.2; x1 57.5 and x2 87.5 truncated.
  EXPECT_EQ(run.rois[1], (Values{0, 57, 70, 87, 100, /**/ 1, 57, 70, 87, 100}));
  // Second eye: centre (244, 245), side 32 x 1.2 = 38.4; x2 and y2 clamped to 256.
  EXPECT_EQ(run.rois[2], (Values{0, 224, 225, 256, 256, /**/ 1, 224, 225, 256, 256}));
}

TEST(AlignmentToRoiLayer, ScalesAndLimitsFromTheSettings) {
  const AlignmentRun run = runAlignment({face()}, [](caffe::AlignmentToROIParameter* p) {
    p->set_mouth_scale(0.5f);
    p->set_eye_scale(2.f);
    p->set_max_width(200);
    p->set_max_height(100);
  });
  // Mouth side 30: (105, 145)-(135, 175), y2 clamped to 100. First eye side 60: (42.5, 55)-(102.5, 115).
  // Second eye side 76.8 from (205.6, 206.6); its far corner clamped to (200, 100).
  EXPECT_EQ(run.rois[0], (Values{0, 105, 145, 135, 100}));
  EXPECT_EQ(run.rois[1], (Values{0, 42, 55, 102, 100}));
  EXPECT_EQ(run.rois[2], (Values{0, 205, 206, 200, 100}));
}

TEST(AlignmentToRoiLayer, NonFiniteLandmarksStayNonFinite) {
  Landmarks l = face();
  l.x(84, kNaN);
  const AlignmentRun run = runAlignment({l});
  EXPECT_EQ(run.rois[0][0], 0.f);
  for (int i = 1; i < 5; i += 2) EXPECT_TRUE(std::isnan(run.rois[0][i])) << i;  // the x values
  EXPECT_EQ(run.rois[1], (Values{0, 57, 70, 87, 100}));
}

// Descriptions each type refuses (the model does not prepare) and those it only logs and builds.
TEST(RoiAlignmentLayers, ShapesChecksAndRefusals) {
  auto twoBottoms = [](const std::string& type, const Shape& f, int roiValues, const std::vector<std::string>& tops,
                       const std::function<void(caffe::LayerParameter*)>& settings) {
    caffe::NetParameter net = roiNet(type, f, 3, roiValues, settings);
    net.mutable_layer(0)->clear_top();
    for (const std::string& t : tops) net.mutable_layer(0)->add_top(t);
    return net;
  };
  auto oneBottom = [](const std::string& type, int values, const std::vector<std::string>& bottoms,
                      const std::vector<std::string>& tops) {
    caffe::NetParameter net;
    addInput(&net, "pts", 2, values, 1, 1);
    addInput(&net, "f", 2, 8, 4, 4);
    addLayer(&net, "l", type, bottoms, tops);
    return net;
  };
  struct Case {
    const char* label;
    caffe::NetParameter net;
    bool builds;
    std::string logged;  // a line the build writes, when not empty
    Shape y;             // shape of the top "y" (or "mouth") when it builds
  };
  const Shape f{2, 8, 4, 4};
  const Case cases[] = {
      {"ROIAlign", twoBottoms("ROIAlign", f, 5, {"y"}, roiAlign(2, 3)), true, "", {3, 8, 2, 3}},
      {"ROIAlign items of 7", twoBottoms("ROIAlign", f, 7, {"y"}, roiAlign(1, 1)), true, "", {3, 8, 1, 1}},
      {"ROIAlign two tops", twoBottoms("ROIAlign", f, 5, {"y", "z"}, roiAlign(1, 1)), true,
       "ROIAlign: The number of tops must be 1\n", {3, 8, 1, 1}},
      {"ROIAlign without settings", twoBottoms("ROIAlign", f, 5, {"y"}, nullptr), false, "", {}},
      {"ROIAlign pooled_h 0", twoBottoms("ROIAlign", f, 5, {"y"}, roiAlign(0, 2)), false, "", {}},
      {"ROIAlign items of 4", twoBottoms("ROIAlign", f, 4, {"y"}, roiAlign(1, 1)), false, "", {}},
      {"ROIAlign in place", twoBottoms("ROIAlign", f, 5, {"f"}, roiAlign(1, 1)), false, "", {}},
      {"ROIAlign one bottom", oneBottom("ROIAlign", 5, {"f"}, {"y"}), false,
       "ROIAlign: The number of bottoms must be 2\n", {}},
      {"PSROIAlignPooling", twoBottoms("PSROIAlignPooling", f, 5, {"y"}, psroiAlign(2, 2, 2)), true, "", {3, 2, 2, 2}},
      {"PSROIAlignPooling extra channels", twoBottoms("PSROIAlignPooling", f, 5, {"y"}, psroiAlign(1, 2, 2)), true,
       "The psroi_align_poolng's input channel is 8, but output_dim * pooled_height * pooled_width is 4.\n",
       {3, 1, 2, 2}},
      {"PSROIAlignPooling too few channels", twoBottoms("PSROIAlignPooling", f, 5, {"y"}, psroiAlign(1, 3, 1)), false,
       "The psroi_align_poolng's input channel is 8, but output_dim * pooled_height * pooled_width is 9.\n", {}},
      {"PSROIAlignPooling group 0", twoBottoms("PSROIAlignPooling", f, 5, {"y"}, psroiAlign(8, 0, 1)), false, "", {}},
      {"PSROIAlignPooling output_dim 0", twoBottoms("PSROIAlignPooling", f, 5, {"y"}, psroiAlign(0, 1, 1)), false, "",
       {}},
      {"PSROIAlignPooling items of 4", twoBottoms("PSROIAlignPooling", f, 4, {"y"}, psroiAlign(2, 2, 1)), false, "",
       {}},
      {"PSROIAlignPooling one bottom", oneBottom("PSROIAlignPooling", 5, {"f"}, {"y"}), false, "", {}},
      {"AlignmentToRoi", oneBottom("AlignmentToRoi", 212, {"pts"}, {"mouth", "e1", "e2"}), true, "", {2, 5, 1, 1}},
      {"AlignmentToRoi items of 300", oneBottom("AlignmentToRoi", 300, {"pts"}, {"mouth", "e1", "e2"}), true, "",
       {2, 5, 1, 1}},
      {"AlignmentToRoi two bottoms", oneBottom("AlignmentToRoi", 212, {"pts", "f"}, {"mouth", "e1", "e2"}), true,
       "AlignmentToRoi: The number of bottoms must be 1, but which is: 2.\n", {2, 5, 1, 1}},
      {"AlignmentToRoi items of 211", oneBottom("AlignmentToRoi", 211, {"pts"}, {"mouth", "e1", "e2"}), false, "", {}},
      {"AlignmentToRoi two tops", oneBottom("AlignmentToRoi", 212, {"pts"}, {"mouth", "e1"}), false,
       "AlignmentToRoi: The number of tops must be 3, but which is: 2.\n", {}},
      {"AlignmentToRoi in place", oneBottom("AlignmentToRoi", 212, {"pts"}, {"mouth", "pts", "e2"}), false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LayerRunner r;
    testing::internal::CaptureStderr();
    const bool built = r.build(c.net);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(built, c.builds);
    if (!c.logged.empty()) {
      EXPECT_NE(log.find("]" + c.logged), std::string::npos) << log;
    }
    if (!c.builds) continue;
    EXPECT_EQ(r.shape(c.net.layer(0).top(0)), c.y);
    if (c.net.layer(0).type() == "AlignmentToRoi") {
      EXPECT_EQ(r.shape("e2"), c.y);
    }
  }
}
