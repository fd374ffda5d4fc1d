// ReflectionPad against OpenCV dnn's reflecting "Padding" layer on a table of shapes and pads, and Split in a
// description that OpenCV dnn reads and runs itself.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::LayerRunner;
using nxr_test::oneLayer;

namespace {

// Compares element by element in memory order, after checking that the totals match. The bound is
// relative above magnitude 1 and equals rel below it, so values near zero are not held to a
// vanishing error.
void expectRelative(const std::vector<float>& got, const cv::Mat& want, float rel = 1e-4f) {
  ASSERT_EQ(got.size(), want.total());
  const float* w = want.ptr<float>();
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], w[i], rel * std::max(1.f, std::fabs(w[i]))) << "value " << i;
}

}  // namespace

TEST(ReflectionPadAgainstOpenCV, MirroredBordersOfEveryPlane) {
  struct Case {
    std::array<int, 4> shape;
    int padH, padW;
  };
  // Each pad stays below the extent it mirrors. The 2 x 2 plane with pad 1 is at that limit, and
  // two cases pad a single direction.
  const Case cases[] = {{{1, 1, 4, 5}, 1, 1}, {{2, 3, 5, 7}, 2, 3}, {{1, 4, 6, 3}, 0, 2},
                        {{1, 2, 3, 8}, 2, 0}, {{3, 1, 9, 9}, 4, 4}, {{1, 5, 2, 2}, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shape[0] << "x" << c.shape[1] << "x" << c.shape[2] << "x" << c.shape[3]
                                    << " pad " << c.padH << "," << c.padW);
    const std::size_t n = std::size_t(c.shape[0]) * c.shape[1] * c.shape[2] * c.shape[3];
    const auto x = nxr_test::randomValues(n, 81);
    const auto got = nxr_test::runOnData(oneLayer("ReflectionPad", c.shape, [&](caffe::LayerParameter* l) {
      l->mutable_pad_param()->set_pad_h(c.padH);
      l->mutable_pad_param()->set_pad_w(c.padW);
    }), x);
    cv::dnn::LayerParams lp;
    lp.name = "pad";
    lp.type = "Padding";
    // OpenCV takes a pair of pads, before and after, for each of N, C, H and W. The first four are
    // zero, so batch and channels are not padded.
    const int paddings[8] = {0, 0, 0, 0, c.padH, c.padH, c.padW, c.padW};
    lp.set("paddings", cv::dnn::DictValue::arrayInt(paddings, 8));
    // This entry selects the kind of padding and is separate from the member lp.type, which
    // selects the layer.
    lp.set("type", "reflect");
    const cv::Mat want =
        nxr_test::runOpenCVLayer(lp, {{"data", nxr_test::cvBlob({c.shape.begin(), c.shape.end()}, x)}});
    expectRelative(got, want);
  }
}

TEST(SplitAgainstOpenCV, TopsFeedLaterLayersAsTheInput) {
  // data -> Split (a, b) -> a + 2 b, and a third top read by a scale of its own.
  const std::string description = R"(
name: "split"
input: "data"
input_dim: 2 input_dim: 3 input_dim: 4 input_dim: 5
layer { name: "s" type: "Split" bottom: "data" top: "a" top: "b" top: "c" }
layer { name: "sum" type: "Eltwise" bottom: "a" bottom: "b" top: "sum" eltwise_param { operation: SUM coeff: 1 coeff: 2 } }
layer { name: "p" type: "Power" bottom: "c" top: "p" power_param { power: 1 scale: -0.5 shift: 1 } }
layer { name: "y" type: "Eltwise" bottom: "sum" bottom: "p" top: "y" eltwise_param { operation: PROD } }
)";
  caffe::NetParameter net;
  // The same text goes to both sides: parsed here for the network under test and read by OpenCV
  // itself further down, so the two can't drift apart.
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(description, &net));
  const auto x = nxr_test::randomValues(120, 82);
  LayerRunner r;
  ASSERT_TRUE(r.build(net));
  r.setInput("data", x);
  r.forward();
  // All tops carry x, so the result is (x + 2x) * (1 - 0.5x); for x = 1 that is 1.5. A wrong value
  // in one top changes the product.
  const cv::Mat want = nxr_test::runOpenCVNetwork(description, {{"data", nxr_test::cvBlob({2, 3, 4, 5}, x)}}, "y");
  expectRelative(r.blob("y"), want);
}
