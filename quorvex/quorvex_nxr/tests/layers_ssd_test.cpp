// PriorBox and DetectionOutput: hand-computed priors, the detection table's rules (row cap, count in C, zeroed rest,
// background -1, equal scores, refusals) and a prior-box + detection-output network against OpenCV dnn.
#include <gtest/gtest.h>
#include <google/protobuf/text_format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

// The priors depend on the shapes of the two inputs: `feat` gives the grid of cells and `img` the
// pixel area they cover. Flip is set in each network, so a ratio r also yields the box of ratio
// 1/r. The channel counts 2 and 3 must match the input lengths in `runPriors`.
caffe::NetParameter priorNet(int fh, int fw, int ih, int iw, float minSize, float maxSize,
                             const std::vector<float>& ratios, const std::vector<float>& variances, bool clip) {
  caffe::NetParameter net;
  addInput(&net, "feat", 1, 2, fh, fw);
  addInput(&net, "img", 1, 3, ih, iw);
  auto* p = addLayer(&net, "pb", "PriorBox", {"feat", "img"}, {"y"})->mutable_prior_box_param();
  p->set_min_size(minSize);
  if (maxSize > 0.f) p->set_max_size(maxSize);
  for (float r : ratios) p->add_aspect_ratio(r);
  for (float v : variances) p->add_variance(v);
  p->set_flip(true);
  p->set_clip(clip);
  return net;
}

std::vector<float> runPriors(const caffe::NetParameter& net, int fh, int fw, int ih, int iw) {
  LayerRunner r;
  // An EXPECT, because gtest's ASSERT macros compile only in functions returning void. A failed
  // build is reported here and the calls below still run.
  EXPECT_TRUE(r.build(net));
  r.setInput("feat", std::vector<float>(std::size_t(2) * fh * fw, 0.f));
  r.setInput("img", std::vector<float>(std::size_t(3) * ih * iw, 0.f));
  r.forward();
  return r.blob("y");
}

void expectNear(const std::vector<float>& got, const std::vector<float>& want) {
  // Stops before the loop could read past the shorter vector. The ASSERT leaves only this helper,
  // so the calling test goes on after a size mismatch.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << "value " << i;
}

}  // namespace

TEST(PriorBox, BoxesOfEachCellInOrderWithPositiveHeights) {
  // Feature 1 x 2 over a 10 x 20 image: steps 10, centres (5, 5) and (15, 5). min 4, max 9 (side 6),
  // ratio 4 flipped: 8 x 2 and 2 x 8.
  const auto got = runPriors(priorNet(1, 2, 10, 20, 4, 9, {4}, {0.1f, 0.2f, 0.3f, 0.4f}, false), 1, 2, 10, 20);
  std::vector<float> want;
  // Corners are the centre minus and plus half the size, divided by the image width 20 for x and
  // height 10 for y. The 8 x 2 box at (5, 5) spans (1, 4, 9, 6), which becomes (0.05, 0.4, 0.45,
  // 0.6).
  for (float cx : {5.f, 15.f})
    for (auto [bw, bh] : std::vector<std::pair<float, float>>{{4, 4}, {6, 6}, {8, 2}, {2, 8}})
      want.insert(want.end(), {(cx - bw / 2) / 20, (5 - bh / 2) / 10, (cx + bw / 2) / 20, (5 + bh / 2) / 10});
  // The variances come after all the boxes, once per prior: 2 cells x 4 boxes make 8 rows of 4.
  for (int p = 0; p < 8; ++p) want.insert(want.end(), {0.1f, 0.2f, 0.3f, 0.4f});
  expectNear(got, want);
}

TEST(PriorBox, ClipAndVarianceRows) {
  struct Case {
    std::vector<float> variances;
    bool clip;
    float fill;  // the whole variance row
    std::vector<float> firstBox;
  };
  // min 14 at centre (5, 5) of a 10 x 20 image: (-2, -2, 12, 12) / (20, 10, 20, 10).
  const Case cases[] = {
      {{}, false, 0.1f, {-0.1f, -0.2f, 0.6f, 1.2f}},
      {{0.2f}, true, 0.2f, {0.f, 0.f, 0.6f, 1.f}},
  };
  // The first case leaves the variance absent and expects 0.1 throughout; the second gives a
  // single value, which must fill all four places of a row. With clip the same box turns from
  // (-0.1, -0.2, 0.6, 1.2) into (0, 0, 0.6, 1).
  for (const Case& c : cases) {
    const auto got = runPriors(priorNet(1, 2, 10, 20, 14, 0, {}, c.variances, c.clip), 1, 2, 10, 20);
    // Two cells with one box each give 8 coordinates and 8 variances. The check must stop the
    // test, since the iterators below need at least 4 values.
    ASSERT_EQ(got.size(), 16u);
    expectNear({got.begin(), got.begin() + 4}, c.firstBox);
    for (std::size_t i = 8; i < 16; ++i) EXPECT_FLOAT_EQ(got[i], c.fill) << "variance " << i;
  }
}

namespace {

// The `with` flags decide whether a field is written to the description at all, which lets a test
// tell an absent field from one holding a bad value.
struct DetSettings {
  int classes = 2, background = 0, topK = -1, keepTopK = -1;
  float nms = 0.45f, confidence = 0.3f;
  bool withClasses = true, withTopK = true, withConfidence = true;
};

// For each prior, `loc` holds 4 offsets and `conf` one score per class; `priors` has one row of
// boxes and one of variances, shared by the images. `s.classes` still sizes `conf` when
// num_classes is left out, so the omission is the only change.
caffe::NetParameter detectionNet(int images, int priors, const DetSettings& s) {
  caffe::NetParameter net;
  addInput(&net, "loc", images, priors * 4, 1, 1);
  addInput(&net, "conf", images, priors * s.classes, 1, 1);
  addInput(&net, "priors", 1, 1, 2, priors * 4);
  auto* p = addLayer(&net, "det", "DetectionOutput", {"loc", "conf", "priors"}, {"y"})
                ->mutable_detection_output_param();
  if (s.withClasses) p->set_num_classes(uint32_t(s.classes));
  p->set_background_label_id(s.background);
  p->mutable_nms_param()->set_nms_threshold(s.nms);
  if (s.withTopK) p->mutable_nms_param()->set_top_k(s.topK);
  p->set_keep_top_k(s.keepTopK);
  if (s.withConfidence) p->set_confidence_threshold(s.confidence);
  p->set_code_type(caffe::PriorBoxParameter::CENTER_SIZE);
  return net;
}

// Prior rows for the given boxes, variances 0.1, 0.1, 0.2, 0.2.
std::vector<float> priorRows(const std::vector<std::array<float, 4>>& boxes) {
  std::vector<float> rows;
  for (const auto& b : boxes) rows.insert(rows.end(), b.begin(), b.end());
  for (std::size_t i = 0; i < boxes.size(); ++i) rows.insert(rows.end(), {0.1f, 0.1f, 0.2f, 0.2f});
  return rows;
}

}  // namespace

TEST(DetectionOutput, TableCapsAtSixtyFourRowsAndZeroesWhatARunLeavesOver) {
  // 100 disjoint priors on a 10 x 10 grid, class 1 scores rising with the prior index.
  const int P = 100;
  std::vector<std::array<float, 4>> boxes;
  for (int p = 0; p < P; ++p) {
    // Prior 37 starts at (0.7, 0.3). The side of 0.05 is half the grid step, so no boxes touch and
    // non-maximum suppression has nothing to remove.
    const float x = 0.1f * float(p % 10), y = 0.1f * float(p / 10);
    boxes.push_back({x, y, x + 0.05f, y + 0.05f});
  }
  std::vector<float> conf(std::size_t(P) * 2, 0.f);
  // Scores are laid out prior by prior, so p * 2 + 1 is class 1 of prior p. They run from 0.5 to
  // 0.896, above the 0.3 threshold.
  for (int p = 0; p < P; ++p) conf[std::size_t(p) * 2 + 1] = 0.5f + 0.004f * float(p);
  LayerRunner r;
  ASSERT_TRUE(r.build(detectionNet(1, P, {})));
  // Before the first run C is still 1; it holds the number of detections only after `forward`.
  EXPECT_EQ(r.shape("y"), (std::array<uint64_t, 4>{1, 1, 64, 7}));
  // Zero offsets decode to the prior itself, so the expected boxes are the entries of `boxes`
  // unchanged.
  r.setInput("loc", std::vector<float>(std::size_t(P) * 4, 0.f));
  r.setInput("conf", conf);
  r.setInput("priors", priorRows(boxes));
  r.forward();
  auto y = r.blob("y");
  ASSERT_EQ(y.size(), 64u * 7);
  // The full count in C, while the table itself stays 64 x 7.
  EXPECT_EQ(r.shape("y"), (std::array<uint64_t, 4>{1, 100, 64, 7}));
  for (int row = 0; row < 64; ++row) {
    // Rows go by falling score: row 0 is prior 99 with 0.896 and row 63 is prior 36 with 0.644.
    // Priors 0 to 35 are counted in C but have no row.
    const int p = P - 1 - row;
    const std::vector<float> want = {0.f, 1.f, conf[std::size_t(p) * 2 + 1], boxes[p][0], boxes[p][1], boxes[p][2],
                                     boxes[p][3]};
    expectNear({y.begin() + row * 7, y.begin() + row * 7 + 7}, want);
  }
  // Only three detections now: the rows after them read as zeros, not as the previous run's.
  std::fill(conf.begin(), conf.end(), 0.f);
  // The remainders of 77, 3 and 40 by 7 are 0, 3 and 5, so the score order differs from the index
  // order.
  for (int p : {3, 40, 77}) conf[std::size_t(p) * 2 + 1] = 0.9f - 0.01f * float(p % 7);
  r.setInput("conf", conf);
  r.forward();
  y = r.blob("y");
  EXPECT_FLOAT_EQ(y[0 * 7 + 2], 0.9f);   // prior 77
  EXPECT_FLOAT_EQ(y[1 * 7 + 2], 0.87f);  // prior 3
  EXPECT_FLOAT_EQ(y[2 * 7 + 2], 0.85f);  // prior 40
  EXPECT_EQ(r.shape("y")[1], 3u);
  ASSERT_EQ(y.size(), 64u * 7);
  for (std::size_t i = 3 * 7; i < y.size(); ++i) ASSERT_EQ(y[i], 0.f) << "value " << i;
  // None above the threshold: an all-zero table.
  std::fill(conf.begin(), conf.end(), 0.2f);
  r.setInput("conf", conf);
  r.forward();
  y = r.blob("y");
  EXPECT_TRUE(std::all_of(y.begin(), y.end(), [](float v) { return v == 0.f; }));
  EXPECT_EQ(r.shape("y")[1], 0u);
  EXPECT_EQ(y.size(), 64u * 7);
}

TEST(DetectionOutput, BackgroundMinusOneAndEqualScores) {
  // Priors 0 and 1 overlap strongly (IoU 0.81), prior 2 is apart.
  const std::vector<std::array<float, 4>> boxes = {
      {0.1f, 0.1f, 0.5f, 0.5f}, {0.12f, 0.12f, 0.52f, 0.52f}, {0.7f, 0.7f, 0.9f, 0.9f}};
  // class 0: prior 2 only; class 1: priors 0 and 1 with equal scores.
  const std::vector<float> conf = {0.1f, 0.8f, 0.1f, 0.8f, 0.6f, 0.1f};
  struct Case {
    int background;
    std::vector<std::vector<float>> rows;
  };
  // The 0.6 of class 0 appears only with background -1, when no class is left out, and its row
  // comes before class 1 although its score is lower. In class 1 the tie at 0.8 goes to prior 0,
  // the lower index, and prior 1 is then suppressed because their overlap exceeds 0.45.
  const Case cases[] = {
      {0, {{0, 1, 0.8f, 0.1f, 0.1f, 0.5f, 0.5f}}},
      {-1, {{0, 0, 0.6f, 0.7f, 0.7f, 0.9f, 0.9f}, {0, 1, 0.8f, 0.1f, 0.1f, 0.5f, 0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.background);
    DetSettings s;
    s.background = c.background;
    LayerRunner r;
    ASSERT_TRUE(r.build(detectionNet(1, 3, s)));
    r.setInput("loc", std::vector<float>(12, 0.f));
    r.setInput("conf", conf);
    r.setInput("priors", priorRows(boxes));
    r.forward();
    const auto y = r.blob("y");
    std::vector<float> want;
    for (const auto& row : c.rows) want.insert(want.end(), row.begin(), row.end());
    // Padding to the full 448 values makes the comparison cover the rows after the last detection,
    // which must be zero.
    want.resize(64 * 7, 0.f);
    expectNear(y, want);
  }
}

TEST(DetectionOutput, UnusableSettingsDoNotPrepare) {
  struct Case {
    const char* label;
    DetSettings s;
  };
  // Each of these differs from the default settings in one field, so that field alone explains a
  // refusal.
  DetSettings noClasses, noTopK, noConfidence, zeroKeep, zeroNms;
  noClasses.withClasses = false;
  noTopK.withTopK = false;
  noConfidence.withConfidence = false;
  zeroKeep.keepTopK = 0;
  zeroNms.nms = 0.f;
  const Case cases[] = {{"num_classes absent", noClasses},
                        {"top_k absent", noTopK},
                        {"confidence_threshold absent", noConfidence},
                        {"keep_top_k 0", zeroKeep},
                        {"nms_threshold 0", zeroNms}};
  for (const Case& c : cases) {
    LayerRunner r;
    EXPECT_FALSE(r.build(detectionNet(1, 3, c.s))) << c.label;
  }
  // Scores that do not hold priors x classes values per image.
  caffe::NetParameter net = detectionNet(1, 3, {});
  // The dims lie in one flat list, four per input, so index 5 is the channel count of `conf`: 7
  // where 3 priors x 2 classes need 6.
  net.set_input_dim(5, 7);
  LayerRunner r;
  EXPECT_FALSE(r.build(net));
}

namespace {

// The text stops inside detection_output_param: the test appends the background label and the two
// closing braces. The counts depend on each other: 3 x 3 cells x 4 priors = 36, so `loc` needs 36
// x 4 = 144 channels and `conf` 36 x 3 = 108.
const char* kSsdHead = R"(
input: "feat" input_dim: 1 input_dim: 8 input_dim: 3 input_dim: 3
input: "img" input_dim: 1 input_dim: 3 input_dim: 60 input_dim: 60
input: "loc" input_dim: 2 input_dim: 144 input_dim: 1 input_dim: 1
input: "conf" input_dim: 2 input_dim: 108 input_dim: 1 input_dim: 1
layer { name: "pb" type: "PriorBox" bottom: "feat" bottom: "img" top: "priors"
  prior_box_param { min_size: 12 max_size: 18 aspect_ratio: 2 flip: true clip: true
    variance: 0.1 variance: 0.1 variance: 0.2 variance: 0.2 } }
layer { name: "det" type: "DetectionOutput" bottom: "loc" bottom: "conf" bottom: "priors" top: "det"
  detection_output_param { num_classes: 3 share_location: true code_type: CENTER_SIZE
    nms_param { nms_threshold: 0.45 top_k: 20 } confidence_threshold: 0.3 keep_top_k: 15 )";

std::vector<float> byImageClassScore(const float* table, std::size_t rows) {
  std::vector<std::array<float, 7>> r(rows);
  for (std::size_t i = 0; i < rows; ++i) std::copy(table + i * 7, table + i * 7 + 7, r[i].begin());
  // A stable sort keeps rows with equal image, class and score in the order they came.
  std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) {
    return a[0] != b[0] ? a[0] < b[0] : a[1] != b[1] ? a[1] < b[1] : a[2] > b[2];
  });
  std::vector<float> flat;
  for (const auto& row : r) flat.insert(flat.end(), row.begin(), row.end());
  return flat;
}

}  // namespace

TEST(SsdHeadAgainstOpenCV, PriorsAndDetectionsAgree) {
  // 3 x 3 cells of 4 priors each, 3 classes, two images.
  const int P = 36, K = 3, N = 2;
  const auto loc = nxr_test::randomValues(std::size_t(N) * P * 4, 11, -0.5f, 0.5f);
  const auto conf = nxr_test::randomValues(std::size_t(N) * P * K, 12, 0.f, 1.f);
  // Background -1 is not compared: with shared box offsets OpenCV then finds no decoded boxes and throws.
  for (int background : {0, 2}) {
    SCOPED_TRACE(background);
    const std::string text = std::string(kSsdHead) + "background_label_id: " + std::to_string(background) + " } }\n";
    caffe::NetParameter net;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &net));
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("feat", std::vector<float>(8 * 9, 0.f));
    r.setInput("img", std::vector<float>(3 * 3600, 0.f));
    r.setInput("loc", loc);
    r.setInput("conf", conf);
    r.forward();
    const std::vector<std::pair<std::string, cv::Mat>> inputs = {
        {"feat", cv::Mat(std::vector<int>{1, 8, 3, 3}, CV_32F, cv::Scalar(0))},
        {"img", cv::Mat(std::vector<int>{1, 3, 60, 60}, CV_32F, cv::Scalar(0))},
        {"loc", nxr_test::cvBlob({N, P * 4, 1, 1}, loc)},
        {"conf", nxr_test::cvBlob({N, P * K, 1, 1}, conf)}};
    const cv::Mat priors = nxr_test::runOpenCVNetwork(text, inputs, "pb");
    const auto ourPriors = r.blob("priors");
    ASSERT_EQ(priors.total(), ourPriors.size());
    for (std::size_t i = 0; i < ourPriors.size(); ++i)
      ASSERT_LE(std::fabs(ourPriors[i] - priors.ptr<float>()[i]), 1e-4f) << "prior value " << i;

    const cv::Mat det = nxr_test::runOpenCVNetwork(text, inputs, "det");
    const auto got = r.blob("det");
    ASSERT_EQ(det.total() % 7, 0u);
    const std::size_t rows = det.total() / 7;
    // More than 4 rows keep the comparison from passing on nearly nothing; two images x keep_top_k
    // 15 allow at most 30.
    ASSERT_GT(rows, 4u);
    ASSERT_LE(rows, 30u);
    // Once keep_top_k cuts, OpenCV lists an image's rows by score across classes; ours go class by class.
    // Both are compared in (image, class, descending score) order.
    const std::vector<float> e = byImageClassScore(det.ptr<float>(), rows);
    const std::vector<float> ours = byImageClassScore(got.data(), rows);
    // Sorting must leave our rows unchanged, which checks that the layer already writes them in
    // this order.
    for (std::size_t i = 0; i < rows * 7; ++i) ASSERT_EQ(ours[i], got[i]) << "our rows out of order at " << i;
    for (std::size_t i = 0; i < rows * 7; ++i)
      ASSERT_LE(std::fabs(ours[i] - e[i]), 1e-4f * std::max(1.f, std::fabs(e[i]))) << "detection value " << i;
    // An extra detection of ours would push a row past `rows` and show up here.
    for (std::size_t i = rows * 7; i < got.size(); ++i) ASSERT_EQ(got[i], 0.f) << "value " << i;
  }
}
