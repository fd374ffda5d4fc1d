// Correlation1D and Correlation2d against direct evaluations of their sums on unpadded maps (zero outside),
// the shapes and refusals of Correlation and BTCostVolume, and the local convolution against its sum.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "layer_runner.h"
#include "model_builder.h"
#include "nxrwrapper/kernels/nk_correlation.h"
#include "nxrwrapper/kernels/nk_localconv.h"

using nxr_test::addInput;
using nxr_test::addLayer;
using nxr_test::LayerRunner;

namespace {

// Settings shared by the Correlation1D and Correlation tests, listed in the order the case tables
// use. For single, 0 means displacements of both signs, 1 only zero and above, -1 only zero and
// below. The shift changes the left border of both maps alike.
struct Corr1D {
  int pad, kernel, maxDisp, stride1, stride2, single, shift;
  bool subtract, mvn;
};

// Per-pixel normalisation over the channels, as the layer's mvn option does.
std::vector<float> normalised(const std::vector<float>& v, int c, int h, int w) {
  // Values are planar, so channel k of pixel p sits at k * h * w + p. The result goes to a copy
  // because every channel of a pixel needs the untouched inputs.
  std::vector<float> out = v;
  for (int p = 0; p < h * w; ++p) {
    double mean = 0;
    for (int k = 0; k < c; ++k) mean += v[k * h * w + p];
    mean /= c;
    double sq = 0;
    for (int k = 0; k < c; ++k) sq += (v[k * h * w + p] - mean) * (v[k * h * w + p] - mean);
    // The deviation divides by c, not c - 1, and the small term keeps a pixel with equal channels
    // at 0 instead of 0 / 0. Channels 1, 2, 3 have mean 2 and deviation 0.816, giving about -1.22,
    // 0 and 1.22.
    const double div = std::sqrt(sq / c) + 1e-9;
    for (int k = 0; k < c; ++k) out[k * h * w + p] = float((v[k * h * w + p] - mean) / div);
  }
  return out;
}

// The displacement sum evaluated on the maps themselves: a padded position (row, col) is image position
// (row - r, col - (pad - shift)), zero outside.
std::vector<float> correlation1d(const Corr1D& s, std::vector<float> a, std::vector<float> b, int c, int h, int w,
                                 int* outC, int* outH, int* outW) {
  // Normalising comes before any padding is applied, so positions outside the map stay exactly
  // zero. The maps are taken by value, which leaves the caller's data as it was.
  if (s.mvn) {
    a = normalised(a, c, h, w);
    b = normalised(b, c, h, w);
  }
  const int r = (s.kernel - 1) / 2;
  // Each side gains pad and loses the kernel's half and the largest displacement, and a partial
  // stride still counts. With w 9, pad 3, kernel 3, maxDisp 2 and stride1 2 that is 9 + 2 * (3 - 1
  // - 2) = 9, then ceil(9 / 2) = 5.
  const int ow = int(std::ceil(float(w + 2 * (s.pad - r - s.maxDisp)) / float(s.stride1)));
  const int oh = int(std::ceil(float(h) / float(s.stride1)));
  const int steps = s.maxDisp / s.stride2;
  // One output channel per displacement: maxDisp 4 with stride2 1 gives 9 channels for both
  // directions and 5 for one.
  const int g = s.single != 0 ? steps + 1 : 2 * steps + 1;
  // Only single == 1 starts at zero. For -1 the shorter list starts at -steps and so ends at
  // displacement 0.
  const int first = s.single == 1 ? 0 : -steps;
  // Maps a padded position back to the image and yields zero outside it, so no padded copy is
  // built. Rows are offset by r whatever pad is; only columns use pad and shift.
  auto at = [&](const std::vector<float>& m, int ch, int row, int col) {
    const int y = row - r, x = col - (s.pad - s.shift);
    return (y < 0 || y >= h || x < 0 || x >= w) ? 0.f : m[(ch * h + y) * w + x];
  };
  std::vector<float> out;
  // Displacement is the outermost loop because push_back must produce the planar channel, row,
  // column order of the layer's output.
  for (int i = 0; i < g; ++i)
    for (int y = 0; y < oh; ++y)
      for (int x = 0; x < ow; ++x) {
        // The index becomes a distance in pixels: maxDisp 2 with stride2 2 has steps = 1 and
        // visits -2, 0 and 2.
        const int d = (first + i) * s.stride2;
        double sum = 0;
        for (int ch = 0; ch < c; ++ch)
          for (int ky = 0; ky < s.kernel; ++ky)
            for (int kx = 0; kx < s.kernel; ++kx) {
              // Starting maxDisp columns in keeps col + d from going below padded column 0 at the
              // most negative displacement. Only the second map is displaced.
              const int row = y * s.stride1 + ky, col = s.maxDisp + x * s.stride1 + kx;
              const float f1 = at(a, ch, row, col), f2 = at(b, ch, row, col + d);
              sum += s.subtract ? std::fabs(double(f2) - f1) : double(f1) * f2;
            }
        // The divisor is the full window times the channels, even where part of the window fell
        // outside the map and added nothing from there.
        out.push_back(float(sum / (s.kernel * s.kernel * c)));
      }
  *outC = g;
  *outH = oh;
  *outW = ow;
  return out;
}

// The layer under test must remain the first layer of the net, because callers fetch it as
// layer(0) to set its parameters.
caffe::NetParameter twoInputs(const std::string& type, std::array<int, 4> a, std::array<int, 4> b) {
  caffe::NetParameter net;
  addInput(&net, "a", a[0], a[1], a[2], a[3]);
  addInput(&net, "b", b[0], b[1], b[2], b[3]);
  addLayer(&net, "l", type, {"a", "b"}, {"y"});
  return net;
}

// Writes every field of the struct, so no case depends on the parameter defaults.
void setCorrelation(caffe::LayerParameter* l, const Corr1D& s) {
  auto* p = l->mutable_correlation_param();
  p->set_pad(s.pad);
  p->set_kernel_size(s.kernel);
  p->set_max_displacement(s.maxDisp);
  p->set_stride_1(s.stride1);
  p->set_stride_2(s.stride2);
  p->set_single_direction(s.single);
  p->set_pad_shift(s.shift);
  p->set_mvn(s.mvn);
  p->set_correlation_type(s.subtract ? caffe::CorrelationParameter::SUBTRACT : caffe::CorrelationParameter::MULTIPLY);
}

// Used where a refusal is expected: stderr is captured so that its messages don't clutter the log.
// The second call is needed although its text is dropped, because GoogleTest allows one stderr
// capture at a time.
bool loads(const caffe::NetParameter& net) {
  LayerRunner r;
  testing::internal::CaptureStderr();
  const bool ok = r.build(net);
  testing::internal::GetCapturedStderr();
  return ok;
}

// Sizes are compared first since the loop indexes both vectors. The tolerance is absolute up to
// magnitude 1 and relative beyond it.
void expectClose(const std::vector<float>& got, const std::vector<float>& want, float tol = 1e-4f) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], tol * std::max(1.f, std::fabs(want[i]))) << "value " << i;
}

}  // namespace

TEST(Correlation1DLayer, MatchesTheDisplacementSum) {
  // Columns follow Corr1D: pad, kernel, maxDisp, stride1, stride2, single, shift, subtract, mvn.
  // The third row is the one with negative displacements only, and the last combines subtract and
  // mvn with stride1 3.
  const Corr1D cases[] = {
      {4, 1, 4, 1, 1, 0, 0, false, false}, {4, 1, 4, 1, 1, 1, 0, false, false}, {4, 1, 4, 1, 1, -1, 0, false, false},
      {3, 3, 2, 2, 2, 0, 0, false, false}, {3, 3, 2, 1, 1, 0, 0, true, false},  {5, 3, 3, 1, 1, 0, 2, false, false},
      {4, 3, 3, 1, 1, 0, -1, false, true}, {2, 5, 2, 3, 1, 1, 0, true, true},
  };
  const int n = 2, c = 3, h = 5, w = 9;
  const auto a = nxr_test::randomValues(std::size_t(n * c * h * w), 31);
  const auto b = nxr_test::randomValues(std::size_t(n * c * h * w), 32);
  for (const Corr1D& s : cases) {
    SCOPED_TRACE(testing::Message() << "pad " << s.pad << " k " << s.kernel << " D " << s.maxDisp << " s1 " << s.stride1
                                    << " s2 " << s.stride2 << " single " << s.single << " shift " << s.shift
                                    << " subtract " << s.subtract << " mvn " << s.mvn);
    caffe::NetParameter net = twoInputs("Correlation1D", {n, c, h, w}, {n, c, h, w});
    setCorrelation(net.mutable_layer(0), s);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("a", a);
    r.setInput("b", b);
    r.forward();
    std::vector<float> want;
    int oc = 0, oh = 0, ow = 0;
    // The reference handles one image at a time, so the batch is cut into slices of 3 * 5 * 9 =
    // 135 values and the results are joined in batch order. The output sizes come out the same for
    // each image.
    for (int i = 0; i < n; ++i) {
      const std::size_t img = std::size_t(c * h * w);
      const auto one = correlation1d(s, {a.begin() + i * img, a.begin() + (i + 1) * img},
                                     {b.begin() + i * img, b.begin() + (i + 1) * img}, c, h, w, &oc, &oh, &ow);
      want.insert(want.end(), one.begin(), one.end());
    }
    EXPECT_EQ(r.shape("y"), (std::array<uint64_t, 4>{uint64_t(n), uint64_t(oc), uint64_t(oh), uint64_t(ow)}));
    // Normalised maps get ten times the tolerance, as the mean and the deviation add rounding
    // before the sum starts.
    expectClose(r.blob("y"), want, s.mvn ? 1e-3f : 1e-4f);
  }
}

TEST(Correlation1DLayer, ShapesAndRefusals) {
  struct Case {
    const char* what;
    Corr1D s;
    std::array<int, 4> in;
    std::array<uint64_t, 4> want;  // all zero: does not load
  };
  // The first row keeps its width, 64 + 2 * (4 - 0 - 4) = 64, and has 2 * 4 + 1 = 9 channels. The
  // last row has no width left: 16 + 2 * (0 - 1 - 8) = -2. An empty brace in the last column is
  // the all-zero shape that marks a refusal.
  const Case cases[] = {
      {"both directions", {4, 1, 4, 1, 1, 0, 0, false, false}, {1, 64, 48, 64}, {1, 9, 48, 64}},
      {"one direction", {4, 1, 4, 1, 1, 1, 0, false, false}, {1, 64, 48, 64}, {1, 5, 48, 64}},
      {"even kernel", {4, 2, 4, 1, 1, 0, 0, false, false}, {1, 4, 8, 16}, {}},
      {"displacement 0", {4, 1, 0, 1, 1, 0, 0, false, false}, {1, 4, 8, 16}, {}},
      {"stride 0", {4, 1, 4, 0, 1, 0, 0, false, false}, {1, 4, 8, 16}, {}},
      {"direction 2", {4, 1, 4, 1, 1, 2, 0, false, false}, {1, 4, 8, 16}, {}},
      {"shift outside the pad", {2, 1, 2, 1, 1, 0, 3, false, false}, {1, 4, 8, 16}, {}},
      {"map narrower than the border", {0, 3, 8, 1, 1, 0, 0, false, false}, {1, 4, 8, 16}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caffe::NetParameter net = twoInputs("Correlation1D", c.in, c.in);
    setCorrelation(net.mutable_layer(0), c.s);
    LayerRunner r;
    testing::internal::CaptureStderr();
    const bool ok = r.build(net);
    testing::internal::GetCapturedStderr();
    // A batch of 0 in the expected shape stands for "must not load"; the shape is read only after
    // a successful build.
    EXPECT_EQ(ok, c.want[0] != 0);
    if (ok) {
      EXPECT_EQ(r.shape("y"), c.want);
    }
  }
  EXPECT_FALSE(loads(twoInputs("Correlation1D", {1, 2, 4, 8}, {1, 2, 4, 7})));  // maps of two shapes
}

TEST(Correlation2dLayer, MatchesTheSlidingSumPerGroup) {
  struct Case {
    std::array<int, 4> templ, search;
    int groups;
  };
  // Template first, then the map it slides over. Template channels are a multiple of the map's
  // channels, and the map's batch is a multiple of the template's.
  const Case cases[] = {{{1, 4, 1, 1}, {1, 2, 3, 3}, 1},
                        {{1, 4, 2, 2}, {2, 4, 4, 5}, 2},
                        {{2, 6, 3, 2}, {4, 3, 5, 4}, 3},
                        {{1, 8, 2, 3}, {1, 4, 4, 4}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "template C " << c.templ[1] << " search C " << c.search[1] << " groups "
                                    << c.groups);
    const auto& T = c.templ;
    const auto& S = c.search;
    const auto t = nxr_test::randomValues(std::size_t(T[0] * T[1] * T[2] * T[3]), 41);
    const auto s = nxr_test::randomValues(std::size_t(S[0] * S[1] * S[2] * S[3]), 42);
    caffe::NetParameter net = twoInputs("Correlation2d", T, S);
    net.mutable_layer(0)->mutable_correlation2d_param()->set_groups(c.groups);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("a", t);
    r.setInput("b", s);
    r.forward();
    // q is the number of map channels in a group and m the number of outputs per group. In the
    // third case, 6 template channels over 3 map channels in 3 groups give q = 1, m = 2 and 6
    // outputs of 3x3.
    const int q = S[1] / c.groups, m = T[1] / S[1], oc = m * c.groups, oh = S[2] - T[2] + 1, ow = S[3] - T[3] + 1;
    std::vector<float> want;
    for (int n = 0; n < S[0]; ++n)
      for (int o = 0; o < oc; ++o)
        for (int y = 0; y < oh; ++y)
          for (int x = 0; x < ow; ++x) {
            // Consecutive outputs share a group, and consecutive images share a template: with 4
            // images and 2 templates, images 0 and 1 use template 0, images 2 and 3 use template
            // 1.
            const int g = o / m, tn = n / (S[0] / T[0]);
            double sum = 0;
            // Output o reads q template channels from o * q on, and map channels from g * q on.
            // With 4 channels in 2 groups, output 1 reads channels 2 and 3 of both. The sum isn't
            // averaged, unlike that of Correlation1D.
            for (int k = 0; k < q; ++k)
              for (int ky = 0; ky < T[2]; ++ky)
                for (int kx = 0; kx < T[3]; ++kx)
                  sum += double(t[((tn * T[1] + o * q + k) * T[2] + ky) * T[3] + kx]) *
                         s[((n * S[1] + g * q + k) * S[2] + y + ky) * S[3] + x + kx];
            want.push_back(float(sum));
          }
    EXPECT_EQ(r.shape("y"), (std::array<uint64_t, 4>{uint64_t(S[0]), uint64_t(oc), uint64_t(oh), uint64_t(ow)}));
    expectClose(r.blob("y"), want);
  }
  // Shape only, with groups left at its default: 256 channels collapse to one output and 22 - 6 +
  // 1 = 17 positions remain on each axis. No forward pass is run.
  LayerRunner big;
  ASSERT_TRUE(big.build(twoInputs("Correlation2d", {1, 256, 6, 6}, {1, 256, 22, 22})));
  EXPECT_EQ(big.shape("y"), (std::array<uint64_t, 4>{1, 1, 17, 17}));
  EXPECT_FALSE(loads(twoInputs("Correlation2d", {1, 4, 5, 5}, {1, 4, 4, 4})));   // template larger than the map
  EXPECT_FALSE(loads(twoInputs("Correlation2d", {1, 5, 2, 2}, {1, 2, 4, 4})));   // channels not a multiple
  EXPECT_FALSE(loads(twoInputs("Correlation2d", {2, 4, 2, 2}, {3, 4, 4, 4})));   // batch not a multiple
  caffe::NetParameter noGroups = twoInputs("Correlation2d", {1, 4, 2, 2}, {1, 4, 4, 4});
  // The group count divides the channels, so zero has to be refused before any shape is computed
  // from it.
  noGroups.mutable_layer(0)->mutable_correlation2d_param()->set_groups(0);
  EXPECT_FALSE(loads(noGroups));
}

TEST(CorrelationAndCostVolume, ShapeButRefuseToPrepare) {
  // Displacements run over both axes here, so the channel count is 9 * 9 = 81 rather than
  // Correlation1D's 9.
  caffe::NetParameter corr = nxr_test::oneLayer("Correlation", {1, 64, 48, 64}, [](caffe::LayerParameter* l) {
    setCorrelation(l, {4, 1, 4, 1, 1, 0, 0, false, false});
  });
  // Only the steps are set. An odd width rounds up, 201 / 2 giving 101, and the 64 channels
  // expected below come from settings left at their defaults.
  caffe::NetParameter cost = nxr_test::oneLayer("BTCostVolume", {1, 3, 100, 201}, [](caffe::LayerParameter* l) {
    l->mutable_btcostvolume_param()->set_step_w(2);
    l->mutable_btcostvolume_param()->set_step_h(2);
  });
  struct Case {
    const char* what;
    caffe::NetParameter net;
    std::array<uint64_t, 4> shape;
    const char* line;
  };
  const Case cases[] = {{"correlation", corr, {1, 81, 48, 64}, "Correlation X86 NOT-IMPLEMENTED\n"},
                        {"cost volume", cost, {1, 64, 50, 101}, "BTCostVolumeX86 NOT-IMPLEMENTED.\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Model and net are driven step by step, because LayerRunner's single result couldn't show
    // that load and init succeed and that only prepare refuses.
    hpc::nxrwrapper::NetModel model;
    ASSERT_TRUE(model.create(hpc::nxrwrapper::ModelOptions{}));
    ASSERT_TRUE(model.load(c.net, caffe::NetParameter()));
    hpc::nxrwrapper::Net n;
    ASSERT_TRUE(n.init(model));
    // The capture spans prepare() alone, so the expected line must come from that call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(n.prepare());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    // The shapes are set before prepare() and can still be read after it has refused.
    const auto* y = n.findTensor("y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ((std::array<uint64_t, 4>{y->batch(), y->channels(), y->height(), y->width()}), c.shape);
  }
  struct Bad {
    const char* what;
    caffe::NetParameter net;
  };
  // In the last row a border of 6 on both sides of an 8-wide map without padding leaves 8 - 12 =
  // -4 positions.
  const Bad bad[] = {
      {"cost volume of two channels", nxr_test::oneLayer("BTCostVolume", {1, 2, 8, 8})},
      {"cost volume step 0", nxr_test::oneLayer("BTCostVolume", {1, 1, 8, 8}, [](caffe::LayerParameter* l) {
         l->mutable_btcostvolume_param()->set_step_h(0);
       })},
      {"correlation stride 0", nxr_test::oneLayer("Correlation", {1, 4, 8, 8}, [](caffe::LayerParameter* l) {
         setCorrelation(l, {4, 1, 4, 1, 0, 0, 0, false, false});
       })},
      {"correlation border past the map", nxr_test::oneLayer("Correlation", {1, 4, 8, 8}, [](caffe::LayerParameter* l) {
         setCorrelation(l, {0, 1, 6, 1, 1, 0, 0, false, false});
       })},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(loads(c.net));
  }
  hpc::nxrwrapper::NkBTCostVolumeDesc d;
  // The calls differ in the last argument alone: 3 gives error 7, 1 gives success. The two weights
  // are read only after the successful call.
  EXPECT_EQ(hpc::nxrwrapper::nk_btcostvolume_desc_set(&d, 0, 64, 1, 1, 0, 3), 7);
  EXPECT_EQ(hpc::nxrwrapper::nk_btcostvolume_desc_set(&d, 0, 64, 1, 1, 0, 1), 0);
  EXPECT_EQ(d.sobel_weight, 0.f);
  EXPECT_EQ(d.image_weight, 1.f);
}

TEST(LocalConvolutionLayer, EveryPixelItsOwnKernel) {
  struct Case {
    int k, pad, h, w;
    bool bias;
  };
  const Case cases[] = {{3, 1, 8, 8, true}, {3, 2, 5, 7, false}, {1, 0, 4, 3, true}, {5, 2, 6, 9, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " pad " << c.pad << " bias " << c.bias);
    // The second input holds one plane for each kernel entry, plus a final plane with the bias of
    // each pixel: k 3 needs 9 planes, or 10 with bias.
    const int planes = c.k * c.k + (c.bias ? 1 : 0);
    caffe::NetParameter net = twoInputs("Localconvolution", {1, 1, c.h, c.w}, {1, planes, c.h, c.w});
    auto* p = net.mutable_layer(0)->mutable_convolution_param();
    p->set_kernel_size(c.k);
    p->set_pad(c.pad);
    p->set_bias_term(c.bias);
    const auto x = nxr_test::randomValues(std::size_t(c.h * c.w), 51);
    const auto w = nxr_test::randomValues(std::size_t(planes * c.h * c.w), 52);
    LayerRunner r;
    ASSERT_TRUE(r.build(net));
    r.setInput("a", x);
    r.setInput("b", w);
    r.forward();
    std::vector<float> want;
    const int plane = c.h * c.w;
    for (int y = 0; y < c.h; ++y)
      for (int xx = 0; xx < c.w; ++xx) {
        // The bias plane follows the k * k weight planes, so its index is k * k.
        double sum = c.bias ? w[c.k * c.k * plane + y * c.w + xx] : 0.0;
        for (int i = 0; i < c.k; ++i)
          for (int j = 0; j < c.k; ++j) {
            // The pad alone places the window. With k 3 and pad 1 it is centred on the pixel; with
            // pad 2 pixel (0, 0) reads rows -2 to 0, of which only row 0 is inside. The output
            // keeps the image's size in either case, and positions outside add nothing.
            const int sy = y + i - c.pad, sx = xx + j - c.pad;
            if (sy >= 0 && sy < c.h && sx >= 0 && sx < c.w)
              sum += double(w[(i * c.k + j) * plane + y * c.w + xx]) * x[sy * c.w + sx];
          }
        want.push_back(float(sum));
      }
    expectClose(r.blob("y"), want);
  }
  hpc::nxrwrapper::NkLocalConvDesc d;
  // The descriptor is also checked directly: prepare accepts a flat 64-value tensor as well as an
  // 8x8 image.
  ASSERT_EQ(hpc::nxrwrapper::nk_localconv_desc_set(&d, true, 3, 1, 1, 1), 0);
  uint64_t bytes = 0;
  ASSERT_EQ(hpc::nxrwrapper::nk_localconv_prepare(d, nxr_test::flatDesc(64), &bytes), 0);
  hpc::nxrwrapper::TensorDesc image;
  const uint64_t dims[4] = {8, 8, 1, 1};
  hpc::nxrwrapper::setDescShape(&image, 4, dims, hpc::nxrwrapper::kFloat32);
  ASSERT_EQ(hpc::nxrwrapper::nk_localconv_prepare(d, image, &bytes), 0);
  // 400 bytes are (8 + 2 * 1) * (8 + 2 * 1) floats of 4 bytes, the image with its pad of 1 on
  // every side.
  EXPECT_EQ(bytes, 400u);
}

TEST(LocalConvolutionLayer, UnsupportedSettingsRefuseToPrepare) {
  struct Case {
    const char* what;
    int k, pad, stride;
    bool bias;
    std::array<int, 4> image, kernels;
  };
  // Each row breaks one condition and keeps the rest consistent. Two image channels, for example,
  // come with 18 planes, 9 for each channel, so the plane count can't be the cause.
  const Case cases[] = {
      {"bias plane missing", 3, 1, 1, true, {1, 1, 8, 8}, {1, 9, 8, 8}},
      {"pad too small for the kernel", 3, 0, 1, false, {1, 1, 8, 8}, {1, 9, 8, 8}},
      {"stride 2", 3, 1, 2, false, {1, 1, 8, 8}, {1, 9, 8, 8}},
      {"two image channels", 3, 1, 1, false, {1, 2, 8, 8}, {1, 18, 8, 8}},
      {"two images", 3, 1, 1, false, {2, 1, 8, 8}, {1, 9, 8, 8}},
      {"kernels of another size", 3, 1, 1, false, {1, 1, 8, 8}, {1, 9, 8, 7}},
      {"kernel size 0", 0, 1, 1, false, {1, 1, 8, 8}, {1, 0, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    caffe::NetParameter net = twoInputs("Localconvolution", c.image, c.kernels);
    auto* p = net.mutable_layer(0)->mutable_convolution_param();
    p->set_kernel_size(c.k);
    p->set_pad(c.pad);
    p->set_stride(c.stride);
    p->set_bias_term(c.bias);
    // loads() gives one result for the whole build, so the refusal may come from any stage of it.
    EXPECT_FALSE(loads(net));
  }
}
