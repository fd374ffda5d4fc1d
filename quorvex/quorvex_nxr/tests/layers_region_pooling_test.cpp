// Hand cases of the region pooling layers: PSROIPooling, ROIAlignPooling and ROIMaskPooling.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_psroi.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

using Configure = std::function<void(caffe::LayerParameter*)>;

struct Pooled {
  bool built = false;
  std::array<uint64_t, 4> shape{};
  std::vector<float> values;
};

// One region pooling layer over "data" (n, c, h, w) and "rois" (rows of rowLength values).
Pooled pool(const std::string& type, const Configure& configure, std::array<int, 4> dataShape,
            const std::vector<float>& data, const std::vector<std::vector<float>>& rois, int rowLength = 5) {
  caffe::NetParameter net;
  addInput(&net, "data", dataShape[0], dataShape[1], dataShape[2], dataShape[3]);
  addInput(&net, "rois", int(rois.size()), rowLength, 1, 1);
  configure(addLayer(&net, "pool", type, {"data", "rois"}, {"y"}));
  Pooled out;
  LayerRunner r;
  out.built = r.build(net);
  if (!out.built) return out;
  std::vector<float> flat;
  for (const auto& row : rois) flat.insert(flat.end(), row.begin(), row.end());
  r.setInput("data", data);
  r.setInput("rois", flat);
  r.forward();
  out.shape = r.shape("y");
  out.values = r.blob("y");
  return out;
}

// Values v(c, h, w) = 100 c + w_size h + w over one image.
std::vector<float> ramp(int c, int h, int w) {
  std::vector<float> v;
  for (int k = 0; k < c; ++k)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(float(100 * k + w * y + x));
  return v;
}

Configure psroi(int outputDim, int groupSize, float spatialScale, float roiScale = 0.f) {
  return [=](caffe::LayerParameter* l) {
    auto* p = l->mutable_psroi_pooling_param();
    p->set_output_dim(outputDim);
    p->set_group_size(groupSize);
    p->set_spatial_scale(spatialScale);
    if (roiScale != 0.f) p->set_roi_scale(roiScale);
  };
}

Configure roiAlign(uint32_t ph, uint32_t pw, int sampleNum, float spatialScale = 1.f) {
  return [=](caffe::LayerParameter* l) {
    auto* p = l->mutable_roi_align_pooling_param();
    p->set_pooled_h(ph);
    p->set_pooled_w(pw);
    p->set_sample_num(sampleNum);
    p->set_spatial_scale(spatialScale);
  };
}

Configure roiMask(int ph, int pw, int halfPart, float maskScale) {
  return [=](caffe::LayerParameter* l) {
    auto* p = l->mutable_roi_mask_pooling_param();
    p->set_pooled_h(ph);
    p->set_pooled_w(pw);
    p->set_half_part(halfPart);
    p->set_mask_scale(maskScale);
  };
}

}  // namespace

TEST(PSROIPoolingLayer, EachBinAveragesTheChannelOfItsPosition) {
  // od 2, group 2: output (k, i, j) reads channel (2k + i) 2 + j over bin (i, j) of the 4 x 4 region.
  Pooled p = pool("PSROIPooling", psroi(2, 2, 1.f), {1, 8, 4, 4}, ramp(8, 4, 4), {{0, 0, 0, 3, 3}});
  ASSERT_TRUE(p.built);
  EXPECT_EQ(p.shape, (std::array<uint64_t, 4>{1, 2, 2, 2}));
  std::vector<float> expected;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) expected.push_back(100.f * float((2 * k + i) * 2 + j) + (2 * i + 0.5f) * 4 + 2 * j + 0.5f);
  EXPECT_EQ(p.values, expected);
}

TEST(PSROIPoolingLayer, RegionEdgesRoundingAndScale) {
  struct Case {
    const char* label;
    float spatialScale, roiScale;
    std::vector<float> row;
    float expected;
  } cases[] = {
      // x1 = x2: the +1 keeps one cell, (1, 1); at scale 0.5 the width is 0.5 and covers cell (0, 0).
      {"degenerate region", 1.f, 0.f, {0, 1, 1, 1, 1}, 5.f},
      {"degenerate region at half scale", 0.5f, 0.f, {0, 1, 1, 1, 1}, 0.f},
      // roi_scale 2 about centre 1.5: 0.5 and 2.5 round away from zero to 1 and 3, so rows and columns 1..3.
      {"enlarged region rounds halves away from zero", 1.f, 2.f, {0, 1, 1, 2, 2}, 10.f},
      // The second image of the batch.
      {"batch index picks the image", 1.f, 0.f, {1, 0, 0, 0, 0}, 1600.f},
      // A batch index naming no image gives zeros instead of reading past the input.
      {"batch index outside the input", 1.f, 0.f, {2, 0, 0, 0, 0}, 0.f},
      {"negative batch index", 1.f, 0.f, {-3, 0, 0, 0, 0}, 0.f},
  };
  std::vector<float> data = ramp(1, 4, 4);
  for (float v : ramp(1, 4, 4)) data.push_back(v + 1600.f);
  for (const Case& c : cases) {
    Pooled p = pool("PSROIPooling", psroi(1, 1, c.spatialScale, c.roiScale), {2, 1, 4, 4}, data, {c.row});
    ASSERT_TRUE(p.built) << c.label;
    EXPECT_EQ(p.values, std::vector<float>{c.expected}) << c.label;
  }
}

TEST(PSROIPoolingLayer, BinsOutsideTheMapAreEmpty) {
  // Region 2..5 on a 4 x 4 map: only bin (0, 0) lies inside; a region wholly outside gives zeros.
  Pooled p = pool("PSROIPooling", psroi(1, 2, 1.f), {1, 4, 4, 4}, ramp(4, 4, 4), {{0, 2, 2, 5, 5}, {0, 6, 6, 9, 9}});
  ASSERT_TRUE(p.built);
  EXPECT_EQ(p.values, (std::vector<float>{12.5f, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PSROIPoolingKernel, ChannelMapIsWrittenForEmptyBinsToo) {
  using namespace hpc::nxrwrapper;
  NkPSROIDesc* d = nullptr;
  ASSERT_EQ(nk_psroi_desc_create(&d), 0);
  ASSERT_EQ(nk_psroi_desc_set(d, 1, 2, 2, 1.f, 1.f), 0);
  TensorDesc in, rois, out;
  const uint64_t inDims[4] = {4, 4, 4, 1}, roiDims[2] = {5, 1}, outDims[4] = {2, 2, 1, 1};
  ASSERT_EQ(setDescShape(&in, 4, inDims, kFloat32), 0);
  ASSERT_EQ(setDescShape(&rois, 2, roiDims, kFloat32), 0);
  ASSERT_EQ(setDescShape(&out, 4, outDims, kFloat32), 0);
  ASSERT_EQ(nk_psroi_check(d, in, rois, out), 0);
  const std::vector<float> x = ramp(4, 4, 4), r = {0, 2, 2, 5, 5};
  std::vector<float> y(4, -1.f);
  std::vector<float> workspace(nk_psroi_workspace_size(d, out) / sizeof(float), -1.f);
  ASSERT_EQ(workspace.size(), 4u + 4u * 6u);
  ASSERT_EQ(nk_psroi_forward(d, 2, in, x.data(), rois, r.data(), out, y.data(), workspace.data()), 0);
  const auto* map = reinterpret_cast<const int32_t*>(workspace.data());
  EXPECT_EQ(std::vector<int32_t>(map, map + 4), (std::vector<int32_t>{0, 1, 2, 3}));
  const auto* bins = reinterpret_cast<const NkPSROIBin*>(workspace.data() + 4);
  EXPECT_FALSE(bins[0].empty);
  EXPECT_EQ(bins[0].area, 4.f);
  for (int b = 1; b < 4; ++b) EXPECT_TRUE(bins[b].empty) << b;
  // Half-precision tensors pass the check but have no forward pass here.
  TensorDesc half = in;
  half.dataType = kFloat16;
  EXPECT_EQ(nk_psroi_forward(d, 2, half, x.data(), rois, r.data(), out, y.data(), workspace.data()), kNotSupported);
  nk_psroi_desc_destroy(d);
}

TEST(PSROIPoolingLayer, UndefinedSettingsAndShapesAreRefused) {
  struct Case {
    const char* label;
    Configure configure;
    int channels, rowLength;
  } cases[] = {
      {"output_dim 0", psroi(0, 1, 1.f), 4, 5},
      {"group_size 0", psroi(1, 0, 1.f), 4, 5},
      {"negative output_dim", psroi(-1, 2, 1.f), 4, 5},
      {"negative group_size", psroi(1, -2, 1.f), 4, 5},
      {"spatial_scale 0", psroi(1, 2, 0.f), 4, 5},
      {"negative spatial_scale", psroi(1, 2, -1.f), 4, 5},
      {"fewer channels than output_dim x group_size^2", psroi(2, 2, 1.f), 7, 5},
      {"region rows shorter than five values", psroi(1, 2, 1.f), 4, 4},
  };
  for (const Case& c : cases) {
    Pooled p = pool("PSROIPooling", c.configure, {1, c.channels, 4, 4}, ramp(c.channels, 4, 4),
                    {std::vector<float>(std::size_t(c.rowLength), 0.f)}, c.rowLength);
    EXPECT_FALSE(p.built) << c.label;
  }
  // More channels than used only warn; the leading channels are pooled.
  Pooled p = pool("PSROIPooling", psroi(1, 1, 1.f), {1, 3, 2, 2}, ramp(3, 2, 2), {{0, 0, 0, 1, 1}});
  ASSERT_TRUE(p.built);
  EXPECT_EQ(p.values, std::vector<float>{1.5f});
}

TEST(ROIAlignPoolingLayer, MaximumOfBilinearSamples) {
  // On the linear map v = 4y + x bilinear samples are exact, so each bin gives its largest sample point.
  struct Case {
    const char* label;
    uint32_t ph, pw;
    int sampleNum;
    std::vector<float> expected;
  } cases[] = {
      // Bin 4 x 4 clamped to [0, 3): the single sample sits at offset bin / 2 = 2.
      {"one sample at the centre offset", 1, 1, 1, {10.f}},
      // Samples at 4/3 and 8/3 on each side; the largest is (8/3, 8/3).
      {"largest of four samples", 1, 1, 2, {4 * 8.f / 3 + 8.f / 3}},
      {"no samples", 1, 1, 0, {0.f}},
      // Bins of 2: only bin (0, 0) has its sample (1, 1) before the clamped last row and column.
      {"edge bins clamped to the last row and column", 2, 2, 1, {5.f, 0.f, 0.f, 0.f}},
  };
  for (const Case& c : cases) {
    Pooled p = pool("ROIAlignPooling", roiAlign(c.ph, c.pw, c.sampleNum), {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3, 3}});
    ASSERT_TRUE(p.built) << c.label;
    ASSERT_EQ(p.values.size(), c.expected.size()) << c.label;
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(p.values[i], c.expected[i], 1e-4) << c.label << " " << i;
  }
}

TEST(ROIAlignPoolingLayer, NegativeMapsKeepTheirMaximumAndEveryRegionAndChannelIsPooled) {
  // Channel 0 is -5 everywhere: the maximum starts below every value, not at 0.
  std::vector<float> data(2 * 3 * 3, -5.f);
  for (int i = 0; i < 9; ++i) data[9 + i] = float(i);
  Pooled p = pool("ROIAlignPooling", roiAlign(1, 1, 1, 0.5f), {1, 2, 3, 3}, data,
                  {{0, 0, 0, 3, 3}, {0, 1, 1, 3, 3}, {1, 0, 0, 3, 3}});
  ASSERT_TRUE(p.built);
  EXPECT_EQ(p.shape, (std::array<uint64_t, 4>{3, 2, 1, 1}));
  // Region 0: bin (0, 0)-(2, 2) at scale 0.5, sample (1, 1) = 4. Region 1: start 0.5, bin 1.5, sample 1.25.
  // Region 2 names no image of the batch: zeros.
  ASSERT_EQ(p.values.size(), 6u);
  EXPECT_FLOAT_EQ(p.values[0], -5.f);
  EXPECT_FLOAT_EQ(p.values[1], 4.f);
  EXPECT_FLOAT_EQ(p.values[2], -5.f);
  EXPECT_FLOAT_EQ(p.values[3], 3 * 1.25f + 1.25f);
  EXPECT_EQ(p.values[4], 0.f);
  EXPECT_EQ(p.values[5], 0.f);
}

TEST(ROIAlignPoolingLayer, UndefinedSettingsAndShapesAreRefused) {
  EXPECT_FALSE(pool("ROIAlignPooling", roiAlign(0, 2, 1), {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3, 3}}).built);
  EXPECT_FALSE(pool("ROIAlignPooling", roiAlign(2, 0, 1), {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3, 3}}).built);
  // The description's defaults leave both pooled sizes at 0.
  EXPECT_FALSE(pool("ROIAlignPooling", [](caffe::LayerParameter*) {}, {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3, 3}}).built);
  EXPECT_FALSE(pool("ROIAlignPooling", roiAlign(1, 1, 1), {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3}}, 4).built);
  // A longer row only warns; the first five values are the region.
  Pooled p = pool("ROIAlignPooling", roiAlign(1, 1, 1), {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3, 3, 9}}, 6);
  ASSERT_TRUE(p.built);
  EXPECT_FLOAT_EQ(p.values[0], 10.f);
}

TEST(ROIMaskPoolingLayer, HalvedRegionsAndMaskedCentre) {
  // Region 0..3 on v = 4y + x: whole region -0.5..3.5 rounds away from zero to -1..4, bins of 3 cells.
  struct Case {
    const char* label;
    int halfPart;
    float maskScale;
    std::vector<float> data;
    std::vector<float> expected;
  } cases[] = {
      {"plain maximum pooling", 0, 0.f, ramp(1, 4, 4), {5, 7, 13, 15}},
      // Upper half: rows -1..2, bins of 2 rows: rows 0 and 1..2.
      {"upper half", 3, 0.f, ramp(1, 4, 4), {1, 3, 9, 11}},
      // Lower half: rows 2..4, bins of 1.5 rows: rows 2..3 and 3 (4 is past the map).
      {"lower half", 4, 0.f, ramp(1, 4, 4), {13, 15, 13, 15}},
      // Left half: columns -1..2.
      {"left half", 1, 0.f, ramp(1, 4, 4), {4, 6, 12, 14}},
      // Mask 1..3 in both directions counts as 0: bin (1, 1) lies wholly inside it.
      {"masked centre", 0, 0.5f, ramp(1, 4, 4), {4, 3, 12, 0}},
      {"masked centre of negative values", 0, 0.5f, std::vector<float>(16, -2.f), {0, 0, 0, 0}},
      // The mask keeps the whole region's centre when only half of it is pooled.
      {"mask with the upper half", 3, 0.5f, ramp(1, 4, 4), {1, 3, 8, 0}},
  };
  for (const Case& c : cases) {
    Pooled p = pool("ROIMaskPooling", roiMask(2, 2, c.halfPart, c.maskScale), {1, 1, 4, 4}, c.data, {{0, 0, 0, 3, 3}});
    ASSERT_TRUE(p.built) << c.label;
    EXPECT_EQ(p.values, c.expected) << c.label;
  }
}

TEST(ROIMaskPoolingLayer, FullMaskZeroesEveryValueOfTheRegion) {
  std::vector<float> data(2 * 16);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = -1.f - float(i);
  Pooled p = pool("ROIMaskPooling", roiMask(1, 1, 0, 1.f), {1, 2, 4, 4}, data, {{0, 0, 0, 3, 3}, {5, 0, 0, 3, 3}});
  ASSERT_TRUE(p.built);
  EXPECT_EQ(p.shape, (std::array<uint64_t, 4>{2, 2, 1, 1}));
  // Region 1 names no image: zeros.
  EXPECT_EQ(p.values, (std::vector<float>{0, 0, 0, 0}));
  // Without the mask the same region gives the largest (least negative) value of each channel.
  p = pool("ROIMaskPooling", roiMask(1, 1, 0, 0.f), {1, 2, 4, 4}, data, {{0, 0, 0, 3, 3}});
  ASSERT_TRUE(p.built);
  EXPECT_EQ(p.values, (std::vector<float>{-1, -17}));
}

TEST(ROIMaskPoolingLayer, UndefinedSettingsAndShapesAreRefused) {
  EXPECT_FALSE(pool("ROIMaskPooling", roiMask(0, 2, 0, 0.f), {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3, 3}}).built);
  EXPECT_FALSE(pool("ROIMaskPooling", roiMask(2, -1, 0, 0.f), {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3, 3}}).built);
  EXPECT_FALSE(pool("ROIMaskPooling", roiMask(1, 1, 0, 0.f), {1, 1, 4, 4}, ramp(1, 4, 4), {{0, 0, 0, 3}}, 4).built);
}

TEST(RegionPoolingLayers, HostileRegionRowsStayInsideTheMap) {
  // Region rows are data: NaN, infinite or huge corners must neither read outside the map nor invent values.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> rows = {
      {nan, 0, 0, 3, 3}, {0, nan, nan, nan, nan}, {0, -inf, -inf, inf, inf}, {0, 1e30f, 1e30f, 2e30f, 2e30f},
      {0, -1e30f, -1e30f, 1e30f, 1e30f}, {0, 3, 3, -5, -5}, {0.9f, 0, 0, 3, 3}, {-0.5f, 0, 0, 3, 3}};
  const struct {
    const char* type;
    Configure configure;
  } layers[] = {
      {"PSROIPooling", psroi(1, 2, 1.f, 2.f)},
      {"ROIAlignPooling", roiAlign(2, 2, 2)},
      {"ROIMaskPooling", roiMask(2, 2, 0, 0.5f)},
  };
  const std::vector<float> data = ramp(4, 4, 4);
  for (const auto& l : layers) {
    Pooled p = pool(l.type, l.configure, {1, 4, 4, 4}, data, rows);
    ASSERT_TRUE(p.built) << l.type;
    ASSERT_FALSE(p.values.empty()) << l.type;
    for (std::size_t i = 0; i < p.values.size(); ++i)
      EXPECT_TRUE(p.values[i] >= 0.f && p.values[i] <= 315.f) << l.type << " element " << i << ": " << p.values[i];
  }
}
