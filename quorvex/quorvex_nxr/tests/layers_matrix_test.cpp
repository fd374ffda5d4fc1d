// Reverse, Transpose (against OpenCV dnn's Permute), MatMul (against a plain triple loop in every mode and
// batch form) and BGemm (shaped, then refused at prepare).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <opencv2/dnn.hpp>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;
using nxr_test::oneLayer;
using Shape = std::array<uint64_t, 4>;

namespace {

// Consecutive values make every element unique, so a misplaced one shows where it came from.
std::vector<float> iota(std::size_t n, float from = 0.f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// Indicator (T, 1, 1, 1) and data (T, 1, 1, 2): step t of the data holds {10 t, 10 t + 1}.
struct Segments {
  std::vector<float> indicator;
  std::vector<float> expected;  // -1 marks a row the run must not write
};

}  // namespace

TEST(ReverseLayer, OneBottomReversesTheOutermostAxis) {
  // A step of the outer axis is 2 * 1 * 2 = 4 values. The three steps swap places as whole blocks,
  // and the order inside each one stays.
  const auto got = nxr_test::runOnData(oneLayer("Reverse", {3, 2, 1, 2}), iota(12));
  EXPECT_EQ(got, (std::vector<float>{8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}));
}

TEST(ReverseLayer, MarkedSegmentsAreReversedEachOnItsOwn) {
  // A negative indicator opens a segment whose length is its magnitude, and 1 continues it. In the
  // first row, -3, 1, 1 turns steps 0 to 2 into 2, 1, 0, and -2, 1 turns steps 3 and 4 into 4, 3.
  const Segments cases[] = {
      {{-3, 1, 1, -2, 1}, {20, 21, 10, 11, 0, 1, 40, 41, 30, 31}},
      // A 0 at the first step leaves the whole sequence unwritten.
      {{0, 1, 1, 1, 1}, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      // 0 ends the sequence after its first segment.
      {{-2, 1, 0, -1, -1}, {10, 11, 0, 1, -1, -1, -1, -1, -1, -1}},
      // -3, 1, 0: a declared length of 3 with only 2 steps stops the run, nothing more is written.
      {{-1, -3, 1, 0, -1}, {0, 1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Segments& c : cases) {
    SCOPED_TRACE(testing::Message() << c.indicator[0] << ", " << c.indicator[1] << ", " << c.indicator[2]);
    caffe::NetParameter net;
    addInput(&net, "ind", 5, 1, 1, 1);
    addInput(&net, "data", 5, 1, 1, 2);
    addLayer(&net, "l", "Reverse", {"ind", "data"}, {"y"});
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    std::vector<float> data;
    for (int t = 0; t < 5; ++t) data.insert(data.end(), {10.f * t, 10.f * t + 1});
    r.setInput("ind", c.indicator);
    r.setInput("data", data);
    float* y = r.net().findTensor("y")->dataAs<float>();
    // The mark must be written after build, when the tensor exists, and before forward. The data
    // runs from 0 to 41, so a -1 left in the 5 * 2 output values can only be a place the layer
    // skipped.
    std::fill(y, y + 10, -1.f);
    testing::internal::CaptureStderr();
    r.forward();
    testing::internal::GetCapturedStderr();
    // Values are only moved, so the comparison is exact.
    EXPECT_EQ(r.blob("y"), c.expected);
  }
}

TEST(ReverseLayer, MismatchedIndicatorsOrBottomCountsDoNotLoad) {
  // The first two rows disagree with the data in one axis each: 2 sequences against 1, then 4
  // steps against 5. The third has matching inputs but one bottom too many.
  struct Case {
    const char* label;
    std::vector<std::array<int, 4>> inputs;
  } cases[] = {
      {"indicator of other sequences", {{5, 2, 1, 1}, {5, 1, 1, 2}}},
      {"indicator of other steps", {{4, 1, 1, 1}, {5, 1, 1, 2}}},
      {"three bottoms", {{5, 1, 1, 1}, {5, 1, 1, 2}, {5, 1, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    caffe::NetParameter net;
    std::vector<std::string> names;
    // The generated names also set the bottom order, so the indicator has to be the first entry of
    // each case.
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      names.push_back("in" + std::to_string(i));
      addInput(&net, names.back(), c.inputs[i][0], c.inputs[i][1], c.inputs[i][2], c.inputs[i][3]);
    }
    addLayer(&net, "l", "Reverse", names, {"y"});
    LayerRunner r;
    testing::internal::CaptureStderr();
    // The expected refusal is checked between the two capture calls, which must stay paired for
    // the next round of the loop.
    EXPECT_FALSE(r.build(net));
    testing::internal::GetCapturedStderr();
  }
}

TEST(TransposeAgainstOpenCV, EveryOrderOnATableOfShapes) {
  // The empty list tests the default order. In the others, entry i names the input axis that
  // becomes output axis i: {0, 3, 1, 2} turns 2x4x3x6 into 2x6x4x3.
  const std::vector<std::vector<int>> orders = {{}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 0, 3, 2}, {3, 2, 1, 0}, {0, 1, 3, 2}};
  const std::array<int, 4> shapes[] = {{1, 3, 5, 7}, {2, 4, 3, 6}, {3, 1, 2, 9}};
  for (const auto& s : shapes)
    for (const auto& order : orders) {
      SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << "x" << s[2] << "x" << s[3] << " order of "
                                      << order.size());
      const auto x = nxr_test::randomValues(std::size_t(s[0] * s[1] * s[2] * s[3]), 3);
      LayerRunner r;
      ASSERT_TRUE(r.build(oneLayer("Transpose", s, [&](caffe::LayerParameter* l) {
        for (int d : order) l->mutable_transpose_param()->add_dim(d);
      })));
      r.setInput("data", x);
      r.forward();
      // OpenCV is given a full order, so the layer's empty list is spelled out as the identity it
      // must behave like.
      const std::vector<int> full = order.empty() ? std::vector<int>{0, 1, 2, 3} : order;
      cv::dnn::LayerParams lp;
      lp.name = "l";
      lp.type = "Permute";
      lp.set("order", cv::dnn::DictValue::arrayInt(full.data(), int(full.size())));
      const cv::Mat want = nxr_test::runOpenCVLayer(lp, {{"data", nxr_test::cvBlob({s.begin(), s.end()}, x)}});
      for (int d = 0; d < 4; ++d) EXPECT_EQ(r.shape("y")[std::size_t(d)], uint64_t(want.size[d]));
      // Exact equality is right here, since a permutation does no arithmetic.
      EXPECT_EQ(r.blob("y"), std::vector<float>(want.ptr<float>(), want.ptr<float>() + want.total()));
    }
}

TEST(TransposeLayer, DimListsThatAreNoPermutationDoNotLoad) {
  // In turn: a repeated axis, five entries, an axis past 3, a negative axis, and a short list that
  // repeats an axis.
  const std::vector<int> lists[] = {{0, 1, 1, 2}, {0, 1, 2, 3, 0}, {0, 4, 1, 2}, {-1, 0, 1, 2}, {1, 1}};
  for (const auto& list : lists) {
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.build(oneLayer("Transpose", {1, 2, 3, 4}, [&](caffe::LayerParameter* l) {
      for (int d : list) l->mutable_transpose_param()->add_dim(d);
    })));
    testing::internal::GetCapturedStderr();
  }
}

namespace {

// op(A)_b op(B)_b by a triple loop; blobs (B, R, K, 1) row-major.
std::vector<float> product(int mode, const std::array<int, 3>& a, const std::vector<float>& x,
                           const std::array<int, 3>& b, const std::vector<float>& w) {
  // Modes 3 and 4 transpose the left matrix, 2 and 4 the right one, and mode 1 neither.
  const bool ta = mode == 3 || mode == 4, tb = mode == 2 || mode == 4;
  // Sizes after transposing: m x k times k x n. In mode 4, a 3x2 left and a 4x3 right matrix give
  // m = 2, k = 3, n = 4. The right matrix's inner size isn't checked here, so the caller must pass
  // sizes that agree.
  const int m = ta ? a[2] : a[1], k = ta ? a[1] : a[2], n = tb ? b[1] : b[2];
  const int batches = std::max(a[0], b[0]);
  std::vector<float> out(std::size_t(batches * m * n), 0.f);
  for (int i = 0; i < batches; ++i) {
    // A batch of 1 keeps offset 0 and is reused for every product; otherwise matrix i starts i *
    // rows * columns values in.
    const float* A = x.data() + (a[0] == 1 ? 0 : i) * a[1] * a[2];
    const float* B = w.data() + (b[0] == 1 ? 0 : i) * b[1] * b[2];
    for (int r = 0; r < m; ++r)
      for (int c = 0; c < n; ++c) {
        double sum = 0;
        // The transpose is done by swapping the index, not by moving data: element (r, j) of the
        // transposed left matrix is A[j * a[2] + r]. The sum is kept in double so that the
        // reference adds little rounding of its own.
        for (int j = 0; j < k; ++j)
          sum += double(ta ? A[j * a[2] + r] : A[r * a[2] + j]) * double(tb ? B[c * b[2] + j] : B[j * b[2] + c]);
        out[std::size_t((i * m + r) * n + c)] = float(sum);
      }
  }
  return out;
}

}  // namespace

TEST(MatMulLayer, EveryModeAndBatchFormAgreesWithATripleLoop) {
  struct Case {
    int mode;
    std::array<int, 3> a, b;  // batch, rows, columns
    Shape top;
  };
  // The rows cover each mode and a single matrix on either side. The last has 33, 17 and 9 as
  // sizes, all odd, so none splits evenly into blocks of 2, 4, 8 or 16.
  const Case cases[] = {
      // The single left matrix is used for all four right ones.
      {1, {1, 2, 3}, {4, 3, 5}, {4, 2, 5, 1}}, {1, {3, 4, 6}, {1, 6, 2}, {3, 4, 2, 1}},
      {2, {2, 5, 7}, {2, 3, 7}, {2, 5, 3, 1}}, {3, {2, 6, 4}, {2, 6, 5}, {2, 4, 5, 1}},
      {4, {1, 3, 2}, {3, 4, 3}, {3, 2, 4, 1}}, {1, {2, 33, 17}, {2, 17, 9}, {2, 33, 9, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " batches " << c.a[0] << ", " << c.b[0]);
    caffe::NetParameter net;
    addInput(&net, "a", c.a[0], c.a[1], c.a[2], 1);
    addInput(&net, "b", c.b[0], c.b[1], c.b[2], 1);
    addLayer(&net, "l", "MatMul", {"a", "b"}, {"y"})
        ->mutable_matmul_param()
        ->set_mode(caffe::MatMulParameter::MatMulMode(c.mode));
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    EXPECT_EQ(r.shape("y"), c.top);
    const auto x = nxr_test::randomValues(std::size_t(c.a[0] * c.a[1] * c.a[2]), 1);
    const auto w = nxr_test::randomValues(std::size_t(c.b[0] * c.b[1] * c.b[2]), 2);
    r.setInput("a", x);
    r.setInput("b", w);
    r.forward();
    const auto want = product(c.mode, c.a, x, c.b, w);
    const auto got = r.blob("y");
    ASSERT_EQ(got.size(), want.size());
    // The size check above protects this loop's indexing. The bound is 1e-4 absolute up to
    // magnitude 1 and relative beyond it.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f * std::max(1.f, std::fabs(want[i])));
  }
}

TEST(MatMulLayer, InnerSizesBatchesOrWidthsThatDisagreeDoNotLoad) {
  // Each row isolates one cause. The width and mode rows have inner sizes that agree, 3 and 3, so
  // only the width of 2 or the unknown mode can stop the load; batches 2 and 3 fail because
  // neither is 1.
  struct Case {
    const char* label;
    int mode;
    std::array<int, 4> a, b;
  } cases[] = {
      {"inner sizes", 1, {1, 2, 3, 1}, {1, 4, 5, 1}},
      {"batches 2 and 3", 1, {2, 2, 3, 1}, {3, 3, 5, 1}},
      {"width 2", 2, {1, 2, 3, 2}, {1, 4, 3, 2}},
      {"mode 5", 5, {1, 2, 3, 1}, {1, 3, 5, 1}},
      // Inputs of 65536 values each asking for a product of 2^32.
      {"a product past the limits", 1, {1, 65536, 1, 1}, {1, 1, 65536, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    caffe::NetParameter net;
    addInput(&net, "a", c.a[0], c.a[1], c.a[2], c.a[3]);
    addInput(&net, "b", c.b[0], c.b[1], c.b[2], c.b[3]);
    addLayer(&net, "l", "MatMul", {"a", "b"}, {"y"})
        ->mutable_matmul_param()
        ->set_mode(caffe::MatMulParameter::MatMulMode(c.mode));
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.build(net));
    testing::internal::GetCapturedStderr();
  }
}

// BGemm has a shape rule and no CPU arithmetic: it loads and shapes, then refuses to prepare.
TEST(BGemmLayer, ShapesThenRefusesToPrepare) {
  caffe::NetParameter net;
  addInput(&net, "a", 2, 3, 4, 5);
  addInput(&net, "b", 2, 4, 6, 5);
  addLayer(&net, "l", "BGemm", {"a", "b"}, {"y"});
  hpc::nxrwrapper::NetModel model;
  ASSERT_TRUE(model.create({}));
  ASSERT_TRUE(model.load(net, {}));
  const auto* y = model.impl()->findBlob("y");
  ASSERT_NE(y, nullptr);
  // The output takes its rows from a's channels and its columns from b's height, 3 and 6. The
  // shared size 4 disappears, while batch 2 and width 5 carry over.
  EXPECT_EQ((Shape{y->batch(), y->channels(), y->height(), y->width()}), (Shape{2, 3, 6, 5}));
  hpc::nxrwrapper::Net n;
  ASSERT_TRUE(n.init(model));
  testing::internal::CaptureStderr();
  // Loading and init have to succeed first, so this failure belongs to prepare() alone.
  EXPECT_FALSE(n.prepare());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("X86 not supports BGemm now."), std::string::npos);

  caffe::NetParameter bad;
  addInput(&bad, "a", 2, 3, 4, 5);
  addInput(&bad, "b", 2, 5, 6, 5);  // a's height 4 against b's channels 5
  addLayer(&bad, "l", "BGemm", {"a", "b"}, {"y"});
  hpc::nxrwrapper::NetModel badModel;
  ASSERT_TRUE(badModel.create({}));
  testing::internal::CaptureStderr();
  // A size mismatch must be caught earlier than the missing arithmetic: here load() itself fails
  // and prepare() is never reached.
  EXPECT_FALSE(badModel.load(bad, {}));
  testing::internal::GetCapturedStderr();
}
