// PSROIPooling against OpenCV dnn's position-sensitive pooling (the PSROI form of its Pooling layer, as used
// by R-FCN), built through Net::addLayer, over a table of shapes, settings and integer-cornered regions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

struct PsroiCase {
  // C is outputDim x groupSize^2 in each case of the table, one input channel per output channel
  // and bin position: 2 x 3 x 3 = 18 for the first.
  std::array<int, 4> shape;  // N, C, H, W of the feature map
  int outputDim, groupSize;
  float spatialScale;
  std::vector<std::array<float, 5>> rois;
};

// An ASSERT in here leaves only this function, so after a mismatch the caller's loop still goes on
// to the next case.
void compare(const PsroiCase& c) {
  const int R = int(c.rois.size());
  caffe::NetParameter net;
  addInput(&net, "data", c.shape[0], c.shape[1], c.shape[2], c.shape[3]);
  // Each region is a batch item of its own with 5 values: batch index, x1, y1, x2, y2.
  addInput(&net, "rois", R, 5, 1, 1);
  auto* p = addLayer(&net, "l", "PSROIPooling", {"data", "rois"}, {"y"})->mutable_psroi_pooling_param();
  p->set_output_dim(c.outputDim);
  p->set_group_size(c.groupSize);
  p->set_spatial_scale(c.spatialScale);
  LayerRunner r;
  ASSERT_TRUE(r.build(net));

  cv::dnn::LayerParams lp;
  lp.name = "l";
  lp.type = "PSROIPooling";
  lp.set("spatial_scale", c.spatialScale);
  lp.set("output_dim", c.outputDim);
  lp.set("group_size", c.groupSize);

  const auto data = nxr_test::randomValues(std::size_t(c.shape[0]) * c.shape[1] * c.shape[2] * c.shape[3], 7, -3.f, 3.f);
  std::vector<float> rois;
  for (const auto& row : c.rois) rois.insert(rois.end(), row.begin(), row.end());
  r.setInput("data", data);
  r.setInput("rois", rois);
  r.forward();
  cv::Mat expected = nxr_test::runOpenCVLayer(
      lp, {{"data", nxr_test::cvBlob({c.shape[0], c.shape[1], c.shape[2], c.shape[3]}, data)},
           {"rois", nxr_test::cvBlob({R, 5, 1, 1}, rois)}});
  const auto got = r.blob("y");
  // Must hold before the loop below, which indexes both buffers by got's size.
  ASSERT_EQ(expected.total(), got.size());
  EXPECT_EQ(r.shape("y"), (std::array<uint64_t, 4>{uint64_t(R), uint64_t(c.outputDim), uint64_t(c.groupSize),
                                                   uint64_t(c.groupSize)}));
  const float* e = expected.ptr<float>();
  // The tolerance is absolute up to magnitude 1 and relative above it: an expected 0.5 allows
  // 1e-4, an expected -2.5 allows 2.5e-4.
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_LE(std::fabs(got[i] - e[i]), 1e-4f * std::max(1.f, std::fabs(e[i]))) << "element " << i;
}

}  // namespace

TEST(PSROIPoolingAgainstOpenCV, ShapesSettingsAndRegions) {
  // Batch indices are 0 and 1, so each shape below needs N = 2. The last region lies wholly off
  // the map in all four cases: even at scale 0.25 it starts at 10, past the 5 x 9 map.
  const std::vector<std::array<float, 5>> rois = {
      {0, 0, 0, 15, 15}, {0, 2, 3, 9, 12}, {0, 5, 5, 5, 5}, {1, 8, 1, 30, 14}, {1, -4, -4, 3, 40}, {0, 40, 40, 50, 50}};
  const PsroiCase cases[] = {
      {{2, 2 * 3 * 3, 8, 8}, 2, 3, 0.5f, rois},
      {{2, 3 * 2 * 2, 16, 16}, 3, 2, 1.f, rois},
      {{2, 4 * 7 * 7, 14, 10}, 4, 7, 0.0625f * 10, rois},
      {{2, 1 * 1 * 1, 5, 9}, 1, 1, 0.25f, rois},
  };
  for (const PsroiCase& c : cases) {
    // Failures inside compare name only an element index; the trace adds which case it was.
    SCOPED_TRACE(testing::Message() << "od " << c.outputDim << " group " << c.groupSize << " scale " << c.spatialScale);
    compare(c);
  }
}
