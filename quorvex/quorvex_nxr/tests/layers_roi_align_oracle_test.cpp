// The ROI alignment layers against OpenCV dnn 4.6 where its arithmetic is the same. OpenCV has no layer of
// ROIAlign's kind nor of PSROIAlignPooling's bilinear samples; it has quantised ROI max pooling
// ("ROIPooling") and position-sensitive ROI average pooling ("PSROIPooling"). Their results coincide with
// ours on the subsets below, which are compared over random maps and ROI tables:
// - ROIAlign: scaled ROI corners on whole pixels, ROI sizes multiples of the pooled sizes and every bin
//   reaching into the map. Our bins then take both ends, OpenCV's (size + 1) / pooled split overlaps by
//   exactly that pixel, and the border repetition adds no value the clamped window lacks.
// - PSROIAlignPooling: maps constant on each plane, ROIs whose every bin takes a sample, so both are the
//   plane value and the comparison covers the channel of each bin position, the batch item of each ROI and
//   the output order.
#include <gtest/gtest.h>

#include <opencv2/dnn.hpp>
#include <random>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;
using Values = std::vector<float>;

namespace {

struct OracleRun {
  Values ours, theirs;
  std::array<uint64_t, 4> ourShape;
  std::vector<int> theirShape;
};

OracleRun runBoth(const std::string& type, const std::function<void(caffe::LayerParameter*)>& ours,
                  const std::string& cvType, const cv::dnn::LayerParams& theirs, const std::array<int, 4>& fs,
                  const Values& features, const Values& rois) {
  const int count = int(rois.size() / 5);
  caffe::NetParameter net;
  addInput(&net, "f", fs[0], fs[1], fs[2], fs[3]);
  addInput(&net, "rois", count, 5, 1, 1);
  ours(addLayer(&net, "l", type, {"f", "rois"}, {"y"}));
  LayerRunner r;
  OracleRun out;
  EXPECT_TRUE(r.build(net));
  r.setInput("f", features);
  r.setInput("rois", rois);
  r.forward();
  out.ours = r.blob("y");
  out.ourShape = r.shape("y");

  cv::dnn::LayerParams lp = theirs;
  lp.name = "l";
  lp.type = cvType;
  cv::Mat expected = nxr_test::runOpenCVLayer(lp, {{"f", nxr_test::cvBlob({fs.begin(), fs.end()}, features)},
                                                   {"rois", nxr_test::cvBlob({count, 5, 1, 1}, rois)}});
  out.theirs.assign(expected.ptr<float>(), expected.ptr<float>() + expected.total());
  for (int d = 0; d < expected.dims; ++d) out.theirShape.push_back(expected.size[d]);
  return out;
}

void expectSame(const OracleRun& run) {
  ASSERT_EQ(run.theirShape.size(), 4u);
  for (int d = 0; d < 4; ++d) EXPECT_EQ(run.ourShape[d], uint64_t(run.theirShape[d])) << "dim " << d;
  ASSERT_EQ(run.ours.size(), run.theirs.size());
  for (std::size_t i = 0; i < run.ours.size(); ++i)
    ASSERT_NEAR(run.ours[i], run.theirs[i], 1e-5f * std::max(1.f, std::fabs(run.theirs[i]))) << "element " << i;
}

}  // namespace

TEST(RoiAlignmentAgainstOpenCV, ROIAlignOnWholePixelsIsROIPooling) {
  struct Setting {
    std::array<int, 4> features;
    int pooledH, pooledW;
    float scale;
  };
  const Setting settings[] = {{{2, 3, 9, 11}, 2, 3, 1.f}, {{1, 4, 12, 8}, 1, 1, 1.f}, {{2, 2, 10, 10}, 3, 2, 0.5f}};
  std::mt19937 gen(7);
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << "pooled " << s.pooledH << "x" << s.pooledW << " scale " << s.scale);
    const int H = s.features[2], W = s.features[3];
    // Scaled corners: start in [-3, size), bins of 0 to 3 pixels, every bin touching the map.
    auto side = [&gen](int size, int pooled, float* start, float* end) {
      std::uniform_int_distribution<int> first(-3, size - 1), bin(0, 3);
      for (;;) {
        const int a = first(gen), k = bin(gen);
        if (a + k > -1 && a + (pooled - 1) * k < size) {
          *start = float(a);
          *end = float(a + pooled * k);
          return;
        }
      }
    };
    Values rois;
    for (int i = 0; i < 24; ++i) {
      float x1, x2, y1, y2;
      side(W, s.pooledW, &x1, &x2);
      side(H, s.pooledH, &y1, &y2);
      rois.insert(rois.end(), {float(i % s.features[0]), x1 / s.scale, y1 / s.scale, x2 / s.scale, y2 / s.scale});
    }
    const std::size_t n = std::size_t(s.features[0]) * s.features[1] * H * W;
    cv::dnn::LayerParams theirs;
    theirs.set("pooled_h", s.pooledH);
    theirs.set("pooled_w", s.pooledW);
    theirs.set("spatial_scale", s.scale);
    expectSame(runBoth(
        "ROIAlign",
        [&s](caffe::LayerParameter* l) {
          l->mutable_roi_align_param()->set_pooled_h(uint32_t(s.pooledH));
          l->mutable_roi_align_param()->set_pooled_w(uint32_t(s.pooledW));
          l->mutable_roi_align_param()->set_spatial_scale(s.scale);
        },
        "ROIPooling", theirs, s.features, nxr_test::randomValues(n, 11, -3.f, 3.f), rois));
  }
}

TEST(RoiAlignmentAgainstOpenCV, PSROIAlignPoolingChannelsAreThoseOfPSROIPooling) {
  struct Setting {
    int batch, outputDim, group, H, W, samples;
    float scale;
  };
  const Setting settings[] = {{2, 3, 2, 9, 11, 2, 1.f}, {1, 2, 3, 12, 12, 1, 1.f}, {2, 1, 4, 10, 14, 3, 0.5f}};
  std::mt19937 gen(5);
  for (const Setting& s : settings) {
    SCOPED_TRACE(testing::Message() << "output_dim " << s.outputDim << " group " << s.group);
    const std::array<int, 4> fs{s.batch, s.outputDim * s.group * s.group, s.H, s.W};
    // One random value per plane.
    const Values planes = nxr_test::randomValues(std::size_t(fs[0]) * fs[1], 3, -3.f, 3.f);
    Values features;
    for (float v : planes) features.insert(features.end(), std::size_t(s.H) * s.W, v);
    // Scaled ROIs inside the map, at least a group wide, ending before the last pixel: every bin is over a
    // pixel wide and its first sample lies before its end.
    auto side = [&gen, &s](int size, float* start, float* end) {
      std::uniform_int_distribution<int> first(0, size - 2 - s.group);
      const int a = first(gen);
      std::uniform_int_distribution<int> last(a + s.group, size - 2);
      *start = float(a);
      *end = float(last(gen));
    };
    Values rois;
    for (int i = 0; i < 16; ++i) {
      float x1, x2, y1, y2;
      side(s.W, &x1, &x2);
      side(s.H, &y1, &y2);
      rois.insert(rois.end(), {float((i * 7) % s.batch), x1, y1, x2, y2});
    }
    cv::dnn::LayerParams theirs;
    theirs.set("output_dim", s.outputDim);
    theirs.set("group_size", s.group);
    theirs.set("spatial_scale", s.scale);
    // Corners are given in input pixels; both add the 1 before scaling.
    for (std::size_t i = 0; i < rois.size(); ++i)
      if (i % 5) rois[i] /= s.scale;
    expectSame(runBoth(
        "PSROIAlignPooling",
        [&s](caffe::LayerParameter* l) {
          auto* p = l->mutable_psroi_align_pooling_param();
          p->set_output_dim(s.outputDim);
          p->set_group_size(s.group);
          p->set_sample_num(s.samples);
          p->set_spatial_scale(s.scale);
        },
        "PSROIPooling", theirs, fs, features, rois));
  }
}
