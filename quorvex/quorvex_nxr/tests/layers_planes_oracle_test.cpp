// Reduce against OpenCV dnn's Reduce (which averages the trailing dims, so it is fed the input with the
// reduced axis moved last) and InstanceNorm against OpenCV dnn's MVN per plane, on tables of shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::LayerRunner;
using nxr_test::oneLayer;

namespace {

const std::array<int, 4> kShapes[] = {{1, 3, 5, 7}, {2, 8, 6, 6}, {3, 16, 9, 12}, {2, 5, 1, 33}};

void expectClose(const std::vector<float>& got, const cv::Mat& want) {
  ASSERT_EQ(got.size(), want.total());
  const float* w = want.ptr<float>();
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], w[i], 1e-4f * std::max(1.f, std::fabs(w[i]))) << "value " << i;
}

// The blob with axis `a` moved to the end, the other axes in their order.
cv::Mat axisLast(const cv::Mat& x, int a) {
  std::vector<int> order;
  for (int d = 0; d < 4; ++d)
    if (d != a) order.push_back(d);
  order.push_back(a);
  cv::dnn::LayerParams lp;
  lp.name = "p";
  lp.type = "Permute";
  lp.set("order", cv::dnn::DictValue::arrayInt(order.data(), 4));
  return nxr_test::runOpenCVLayer(lp, {{"data", x}}).clone();
}

}  // namespace

TEST(ReduceAgainstOpenCV, MeanAlongEveryAxis) {
  for (const auto& s : kShapes)
    for (int axis : {0, 1, 2, 3, -1, -3}) {
      SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3] << " axis " << axis);
      const int a = axis < 0 ? axis + 4 : axis;
      const auto x = nxr_test::randomValues(std::size_t(s[0] * s[1] * s[2] * s[3]), 21, -3.f, 3.f);
      LayerRunner r;
      ASSERT_TRUE(r.build(oneLayer("Reduce", s, [&](caffe::LayerParameter* l) { l->mutable_reduce_param()->set_axis(axis); })));
      r.setInput("data", x);
      r.forward();
      std::vector<int> target(s.begin(), s.end());
      target[std::size_t(a)] = 1;
      const int deleted[] = {s[std::size_t(a)]};
      cv::dnn::LayerParams lp;
      lp.name = "l";
      lp.type = "Reduce";
      lp.set("reduce", "AVE");
      lp.set("deleted_dims", cv::dnn::DictValue::arrayInt(deleted, 1));
      lp.set("target_dims", cv::dnn::DictValue::arrayInt(target.data(), 4));
      const cv::Mat moved = axisLast(nxr_test::cvBlob({s.begin(), s.end()}, x), a);
      expectClose(r.blob("y"), nxr_test::runOpenCVLayer(lp, {{"data", moved}}));
    }
}

// MVN divides by the root plus eps where InstanceNorm takes the root of the variance plus 1e-5; on random
// planes the two agree far inside the tolerance.
TEST(InstanceNormAgainstOpenCV, EachPlaneNormalised) {
  for (const auto& s : kShapes) {
    SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3]);
    const auto x = nxr_test::randomValues(std::size_t(s[0] * s[1] * s[2] * s[3]), 22, -3.f, 3.f);
    LayerRunner r;
    ASSERT_TRUE(r.build(oneLayer("InstanceNorm", s)));
    r.setInput("data", x);
    r.forward();
    cv::dnn::LayerParams lp;
    lp.name = "l";
    lp.type = "MVN";
    lp.set("normalize_variance", true);
    lp.set("across_channels", false);
    lp.set("eps", 1e-5);
    expectClose(r.blob("y"), nxr_test::runOpenCVLayer(lp, {{"data", nxr_test::cvBlob({s.begin(), s.end()}, x)}}));
  }
}
