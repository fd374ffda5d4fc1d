// SLLSTM and SLGRNN: against OpenCV dnn's LSTM and GRU layers on a table of sizes (x only), and by hand for
// what OpenCV has no form of: the continuation input's resets and the static input's projection.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "opencv_layer.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

struct Sizes {
  int T, N, D, H;
};

struct Weights {
  std::vector<float> wh, bias, wx, ws;
};

Weights randomWeights(int gates, const Sizes& s, unsigned seed) {
  const std::size_t GH = std::size_t(gates) * s.H;
  return {nxr_test::randomValues(GH * s.H, seed, -1.f, 1.f), nxr_test::randomValues(GH, seed + 1, -1.f, 1.f),
          nxr_test::randomValues(GH * s.D, seed + 2, -1.f, 1.f), nxr_test::randomValues(GH * s.D, seed + 3, -1.f, 1.f)};
}

// x (T, N, D, 1), optionally cont (T, N, 1, 1) and a static input (N, D, 1, 1); top "y".
bool build(LayerRunner* r, const std::string& type, const Sizes& s, const Weights& w, bool cont, bool stat) {
  caffe::NetParameter net;
  addInput(&net, "x", s.T, s.N, s.D, 1);
  std::vector<std::string> bottoms = {"x"};
  if (cont || stat) {
    addInput(&net, "cont", s.T, s.N, 1, 1);
    bottoms.push_back("cont");
  }
  if (stat) {
    addInput(&net, "static", s.N, s.D, 1, 1);
    bottoms.push_back("static");
  }
  addLayer(&net, "l", type, bottoms, {"y"})->mutable_recurrent_param()->set_num_output(uint32_t(s.H));
  std::vector<float> file = w.wh;
  file.insert(file.end(), w.bias.begin(), w.bias.end());
  file.insert(file.end(), w.wx.begin(), w.wx.end());
  if (stat) file.insert(file.end(), w.ws.begin(), w.ws.end());
  caffe::NetParameter weights;
  nxr_test::addWeights(&weights, "l", file, {int64_t(file.size())});
  return r->build(net, weights);
}

float sigmoid(float v) { return 1.f / (std::exp(-v) + 1.f); }

// One step of either cell for one sequence, from the previous hidden state (and cell) and the gate rows
// a = W_x x + bias (+ W_s s) computed by the caller.
std::vector<float> product(const std::vector<float>& m, int rows, int cols, const float* v) {
  std::vector<float> out(std::size_t(rows), 0.f);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) out[std::size_t(r)] += m[std::size_t(r * cols + c)] * v[c];
  return out;
}

// The reference forward of both types for every sequence, with cont and static input as the layer takes them.
std::vector<float> reference(int gates, const Sizes& s, const Weights& w, const std::vector<float>& x,
                             const std::vector<float>* cont, const std::vector<float>* stat) {
  const int H = s.H, GH = gates * H;
  std::vector<float> out(std::size_t(s.T * s.N * H));
  std::vector<float> cells(out.size());
  for (int t = 0; t < s.T; ++t)
    for (int n = 0; n < s.N; ++n) {
      const bool keep = t > 0 && (!cont || (*cont)[std::size_t(t * s.N + n)] > 0.f);
      std::vector<float> hp(std::size_t(H), 0.f), cp(std::size_t(H), 0.f);
      if (keep)
        for (int j = 0; j < H; ++j) {
          hp[std::size_t(j)] = out[std::size_t(((t - 1) * s.N + n) * H + j)];
          cp[std::size_t(j)] = cells[std::size_t(((t - 1) * s.N + n) * H + j)];
        }
      auto a = product(w.wx, GH, s.D, &x[std::size_t((t * s.N + n) * s.D)]);
      for (int j = 0; j < GH; ++j) a[std::size_t(j)] += w.bias[std::size_t(j)];
      if (stat) {
        const auto st = product(w.ws, GH, s.D, &(*stat)[std::size_t(n * s.D)]);
        for (int j = 0; j < GH; ++j) a[std::size_t(j)] += st[std::size_t(j)];
      }
      const auto b = product(w.wh, GH, H, hp.data());
      float* h = &out[std::size_t((t * s.N + n) * H)];
      float* c = &cells[std::size_t((t * s.N + n) * H)];
      for (int j = 0; j < H; ++j) {
        const auto A = [&](int g) { return a[std::size_t(g * H + j)]; };
        const auto B = [&](int g) { return b[std::size_t(g * H + j)]; };
        if (gates == 4) {
          const float i = sigmoid(A(0) + B(0)), f = sigmoid(A(1) + B(1)), o = sigmoid(A(2) + B(2));
          c[j] = f * cp[std::size_t(j)] + i * std::tanh(A(3) + B(3));
          h[j] = o * std::tanh(c[j]);
        } else {
          const float z = sigmoid(A(0) + B(0)), r = sigmoid(A(1) + B(1));
          const float q = std::tanh(A(2) + r * B(2));
          h[j] = z * hp[std::size_t(j)] + (1 - z) * q;
        }
      }
    }
  return out;
}

void expectClose(const std::vector<float>& got, const std::vector<float>& want, float rel = 1e-4f) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], rel * std::max(1.f, std::fabs(want[i]))) << "value " << i;
}

const Sizes kSizes[] = {{1, 1, 3, 2}, {5, 2, 4, 3}, {7, 3, 16, 8}, {12, 4, 9, 33}};

}  // namespace

TEST(RecurrentAgainstOpenCV, LstmOverEverySize) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(testing::Message() << "T " << s.T << " N " << s.N << " D " << s.D << " H " << s.H);
    const Weights w = randomWeights(4, s, 11);
    const auto x = nxr_test::randomValues(std::size_t(s.T * s.N * s.D), 5);
    LayerRunner r;
    ASSERT_TRUE(build(&r, "SLLSTM", s, w, false, false));
    EXPECT_EQ(r.shape("y"), (std::array<uint64_t, 4>{uint64_t(s.T), uint64_t(s.N), uint64_t(s.H), 1}));
    r.setInput("x", x);
    r.forward();

    cv::dnn::LayerParams lp;
    lp.name = "l";
    lp.type = "LSTM";
    lp.blobs = {nxr_test::cvBlob({4 * s.H, s.H}, w.wh), nxr_test::cvBlob({4 * s.H, s.D}, w.wx),
                nxr_test::cvBlob({1, 4 * s.H}, w.bias),
                // Initial hidden and cell states.
                nxr_test::cvBlob({s.N, s.H}, std::vector<float>(std::size_t(s.N * s.H), 0.f)),
                nxr_test::cvBlob({s.N, s.H}, std::vector<float>(std::size_t(s.N * s.H), 0.f))};
    const cv::Mat want = nxr_test::runOpenCVLayerAlone(lp, {nxr_test::cvBlob({s.T, s.N, s.D}, x)});
    expectClose(r.blob("y"), std::vector<float>(want.ptr<float>(), want.ptr<float>() + want.total()));
  }
}

// OpenCV's GRU (gates update, reset, candidate as ours) keeps a bias on the recurrent side too; with that bias
// zero it is the same cell.
TEST(RecurrentAgainstOpenCV, GruOverEverySize) {
  for (const Sizes& s : kSizes) {
    SCOPED_TRACE(testing::Message() << "T " << s.T << " N " << s.N << " D " << s.D << " H " << s.H);
    const Weights w = randomWeights(3, s, 31);
    const auto x = nxr_test::randomValues(std::size_t(s.T * s.N * s.D), 6);
    LayerRunner r;
    ASSERT_TRUE(build(&r, "SLGRNN", s, w, false, false));
    r.setInput("x", x);
    r.forward();

    std::vector<float> bias = w.bias;
    bias.resize(std::size_t(6 * s.H), 0.f);
    cv::dnn::LayerParams lp;
    lp.name = "l";
    lp.type = "GRU";
    lp.set("hidden_size", s.H);
    lp.blobs = {nxr_test::cvBlob({3 * s.H, s.H}, w.wh),
                nxr_test::cvBlob({3 * s.H, s.D}, w.wx),
                nxr_test::cvBlob({1, 6 * s.H}, bias),
                nxr_test::cvBlob({s.N, s.H}, std::vector<float>(std::size_t(s.N * s.H), 0.f))};
    const cv::Mat want = nxr_test::runOpenCVLayerAlone(lp, {nxr_test::cvBlob({s.T, s.N, s.D}, x)});
    expectClose(r.blob("y"), std::vector<float>(want.ptr<float>(), want.ptr<float>() + want.total()));
  }
}

// The continuation input resets a sequence only where it is not above 0 (-1 and NaN too); the static input
// is projected once and added at every step.
TEST(RecurrentLayers, ContinuationResetsAndStaticInput) {
  const Sizes s = {5, 3, 4, 6};
  const float nan = std::nanf("");
  // Sequence 0: 1, 1, 0, 1 resets at step 2 only; sequence 1: -1 at step 3; sequence 2: NaN at step 1.
  const std::vector<float> cont = {0, 0, 0, 1, 1, nan, 0, 1, 1, 1, -1, 1, 1, 1, 1};
  const auto x = nxr_test::randomValues(std::size_t(s.T * s.N * s.D), 8);
  const auto stat = nxr_test::randomValues(std::size_t(s.N * s.D), 9);
  for (const char* type : {"SLLSTM", "SLGRNN"}) {
    const int gates = std::string(type) == "SLLSTM" ? 4 : 3;
    const Weights w = randomWeights(gates, s, 41);
    for (bool withStatic : {false, true}) {
      SCOPED_TRACE(testing::Message() << type << (withStatic ? " with static input" : ""));
      LayerRunner r;
      ASSERT_TRUE(build(&r, type, s, w, true, withStatic));
      r.setInput("x", x);
      r.setInput("cont", cont);
      if (withStatic) r.setInput("static", stat);
      r.forward();
      const auto got = r.blob("y");
      expectClose(got, reference(gates, s, w, x, &cont, withStatic ? &stat : nullptr));
      // A second run starts from zero states again.
      r.forward();
      EXPECT_EQ(r.blob("y"), got);
    }
  }
}

// The weights file must hold W_s exactly when there is a static input; a continuation input of the wrong
// size, a hidden size of 0 or more than three bottoms do not load.
TEST(RecurrentLayers, WeightCountsAndMismatchedInputs) {
  const Sizes s = {3, 2, 4, 5};
  struct Case {
    const char* label;
    std::array<int, 4> contShape;
    int numOutput;
    std::size_t weightValues;
    bool loads;
  };
  const std::size_t plain = std::size_t(4 * 5 * 5 + 4 * 5 + 4 * 5 * 4);
  const Case cases[] = {
      {"matching", {3, 2, 1, 1}, 5, plain, true},
      {"W_s without a static input", {3, 2, 1, 1}, 5, plain + 4 * 5 * 4, false},
      {"continuation of three sequences", {3, 3, 1, 1}, 5, plain, false},
      {"continuation of a feature plane", {3, 2, 2, 1}, 5, plain, false},
      {"hidden size 0", {3, 2, 1, 1}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    caffe::NetParameter net;
    addInput(&net, "x", s.T, s.N, s.D, 1);
    addInput(&net, "cont", c.contShape[0], c.contShape[1], c.contShape[2], c.contShape[3]);
    addLayer(&net, "l", "SLLSTM", {"x", "cont"}, {"y"})->mutable_recurrent_param()->set_num_output(uint32_t(c.numOutput));
    std::vector<float> file = nxr_test::randomValues(c.weightValues, 1);
    caffe::NetParameter weights;
    if (!file.empty()) nxr_test::addWeights(&weights, "l", file, {int64_t(file.size())});
    LayerRunner r;
    testing::internal::CaptureStderr();
    EXPECT_EQ(r.build(net, weights), c.loads);
    testing::internal::GetCapturedStderr();
  }
  caffe::NetParameter net;
  for (const char* in : {"x", "a", "b", "c"}) addInput(&net, in, s.T, s.N, s.D, 1);
  addLayer(&net, "l", "SLGRNN", {"x", "a", "b", "c"}, {"y"})->mutable_recurrent_param()->set_num_output(5);
  LayerRunner r;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(r.build(net));
  testing::internal::GetCapturedStderr();
}
