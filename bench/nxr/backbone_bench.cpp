// A small synthetic detection backbone at 1x1x288x384 and 1x1x512x640: our engine's forward against OpenCV dnn on the identical
// network (same layers, same weights), one thread each, and at 1 and 4 threads each (the Threads variants), in the
// same run. The agreement check runs our engine on 4 threads against OpenCV on one.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "backbone_spec.h"
#include "caffe/proto/caffe.pb.h"
#include "nxrwrapper/netmodel.h"

namespace {

using nxr_bench::ConvSpec;
using nxr_bench::kBackbone;

// Builds one convolution and ReLU chain twice from kBackbone, once as Caffe messages for our
// engine and once layer by layer in OpenCV dnn, with the same seeded weights and input. Ours and
// Theirs hide this behind the same run call: copy the input in, go forward, copy the last ReLU's
// output out. The timing functions build their engine before the loop and turn the operation count
// of flops into a rate. The agreement benchmark is registered first and compares the two outputs
// element by element.
struct Weights {
  std::vector<std::vector<float>> w, b;
};

// Fixed seed and fixed drawing order, weights before biases in each layer, so separate calls
// return equal values. Weights are laid out as outputs x inputs x kernel x kernel, which is how
// both engines are given them. The spread for the stem is sqrt(2 / 49), about 0.20, and for the
// next layer, with 16 inputs, sqrt(2 / 144), about 0.12.
Weights makeWeights() {
  Weights r;
  std::mt19937 gen(7);
  int c = 1;
  for (const ConvSpec& s : kBackbone) {
    // Scaled so activations keep their size through the layers.
    std::normal_distribution<float> dist(0.f, std::sqrt(2.f / float(c * s.kernel * s.kernel)));
    std::vector<float> w(std::size_t(s.outputs) * c * s.kernel * s.kernel), b(std::size_t(s.outputs));
    for (float& v : w) v = dist(gen);
    for (float& v : b) v = 0.01f * dist(gen);
    r.w.push_back(std::move(w));
    r.b.push_back(std::move(b));
    // The outputs of this layer are the input channels of the next; ConvSpec does not store them,
    // so each walk over kBackbone carries them along like this.
    c = s.outputs;
  }
  return r;
}

std::vector<float> input(int kH, int kW) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> dist(-1.f, 1.f);
  std::vector<float> v(std::size_t(kH) * kW);
  for (float& x : v) x = dist(gen);
  return v;
}

std::string convName(std::size_t i) { return "conv" + std::to_string(i); }

struct Ours {
  // Fills two messages: net holds the structure, weights holds only named layers with their
  // values. The convolution names must be equal in both, since they are what ties the values to a
  // layer. Each ReLU writes a blob of its own, which becomes the bottom of the next convolution.
  Ours(const Weights& wt, int kH, int kW, int threads = 1) {
    caffe::NetParameter net, weights;
    net.add_input("data");
    for (int d : {1, 1, kH, kW}) net.add_input_dim(d);
    std::string bottom = "data";
    for (std::size_t i = 0; i < std::size(kBackbone); ++i) {
      const ConvSpec& s = kBackbone[i];
      caffe::LayerParameter* l = net.add_layer();
      l->set_name(convName(i));
      l->set_type("Convolution");
      l->add_bottom(bottom);
      l->add_top(convName(i));
      auto* c = l->mutable_convolution_param();
      c->set_num_output(s.outputs);
      c->set_kernel_size(s.kernel);
      c->set_stride(s.stride);
      c->set_pad(s.pad);
      caffe::LayerParameter* r = net.add_layer();
      r->set_name("relu" + std::to_string(i));
      r->set_type("ReLU");
      r->add_bottom(convName(i));
      r->add_top("relu" + std::to_string(i));
      bottom = "relu" + std::to_string(i);
      caffe::LayerParameter* wl = weights.add_layer();
      wl->set_name(convName(i));
      caffe::BlobProto* blob = wl->add_blobs();
      // One blob carries the weights and then the biases, in that order: the stem gives 16 * 49 =
      // 784 weights followed by 16 biases, 800 values in all.
      for (float v : wt.w[i]) blob->add_data(v);
      for (float v : wt.b[i]) blob->add_data(v);
    }
    last = bottom;
    hpc::nxrwrapper::ModelOptions o;
    o.threadCount = threads;
    // The steps depend on each other and stop at the first failure, leaving ok false. Callers
    // check ok before they call run.
    ok = model.create(o) && model.load(net, weights) && net_.init(model) && net_.prepare();
  }
  // The copy length comes from x, so x must have exactly the height and width given to the
  // constructor. The result is copied out, so it stays valid after the next forward.
  std::vector<float> run(const std::vector<float>& x) {
    hpc::nxrwrapper::Tensor* in = net_.findTensor("data");
    std::memcpy(in->data(), x.data(), x.size() * sizeof(float));
    net_.forward();
    hpc::nxrwrapper::Tensor* t = net_.findTensor(last);
    return std::vector<float>(t->dataAs<float>(), t->dataAs<float>() + t->count());
  }
  // Declared before net_, so the net, which was initialised from the model, is destroyed first.
  hpc::nxrwrapper::NetModel model;
  hpc::nxrwrapper::Net net_;
  std::string last;
  bool ok = false;
};

struct Theirs {
  Theirs(const Weights& wt, int kH, int kW) : height(kH), width(kW) {
    net.setInputsNames({"data"});
    // Layer id 0 is the input of an OpenCV net, so the first convolution connects to it; later
    // ones connect to the previous ReLU.
    int prev = 0, c = 1;
    for (std::size_t i = 0; i < std::size(kBackbone); ++i) {
      const ConvSpec& s = kBackbone[i];
      cv::dnn::LayerParams lp;
      lp.name = convName(i);
      lp.type = "Convolution";
      lp.set("kernel_size", s.kernel);
      lp.set("stride", s.stride);
      lp.set("pad", s.pad);
      lp.set("num_output", s.outputs);
      lp.set("bias_term", true);
      const int shape[4] = {s.outputs, c, s.kernel, s.kernel};
      // The cast is needed only because Mat takes a non-const pointer. clone gives the layer its
      // own memory, so the shared weights are neither changed nor kept alive by the net.
      lp.blobs.push_back(cv::Mat(4, shape, CV_32F, const_cast<float*>(wt.w[i].data())).clone());
      lp.blobs.push_back(cv::Mat(1, s.outputs, CV_32F, const_cast<float*>(wt.b[i].data())).clone());
      const int id = net.addLayer(lp.name, lp.type, lp);
      net.connect(prev, 0, id, 0);
      cv::dnn::LayerParams relu;
      relu.name = "relu" + std::to_string(i);
      relu.type = "ReLU";
      prev = net.addLayer(relu.name, relu.type, relu);
      net.connect(id, 0, prev, 0);
      last = relu.name;
      c = s.outputs;
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  }
  std::vector<float> run(const std::vector<float>& x) {
    const int shape[4] = {1, 1, height, width};
    net.setInput(cv::Mat(4, shape, CV_32F, const_cast<float*>(x.data())).clone(), "data");
    cv::Mat y = net.forward(last);
    return std::vector<float>(y.ptr<float>(), y.ptr<float>() + y.total());
  }
  cv::dnn::Net net;
  std::string last;
  int height, width;
};

// Counts two operations for each multiply-add and leaves out biases and ReLU. For 288 x 384 the
// stem output is (288 + 6 - 7) / 2 + 1 = 144 by 192, which gives 2 * 16 * 144 * 192 * 49, about
// 43.4 million.
double flops(int kH, int kW) {
  double f = 0;
  int c = 1, h = kH, w = kW;
  for (const ConvSpec& s : kBackbone) {
    h = (h + 2 * s.pad - s.kernel) / s.stride + 1;
    w = (w + 2 * s.pad - s.kernel) / s.stride + 1;
    f += 2.0 * s.outputs * h * w * c * s.kernel * s.kernel;
    c = s.outputs;
  }
  return f;
}

void timeOurs(benchmark::State& state, int threads) {
  const int kH = int(state.range(0)), kW = int(state.range(1));
  // Static, so the weights are made once and reused by every size and thread count that comes
  // through this function.
  static const Weights wt = makeWeights();
  Ours ours(wt, kH, kW, threads);
  if (!ours.ok) {
    state.SkipWithError("our engine did not build the backbone");
    return;
  }
  const auto x = input(kH, kW);
  // The copies in and out of the engine are timed too, as they are for OpenCV.
  for (auto _ : state) benchmark::DoNotOptimize(ours.run(x).data());
  // This counter kind multiplies by the iterations and divides by the time, so the value passed is
  // the work of a single pass: 0.5 in 10 ms shows as 50.
  state.counters["GFLOPS"] = benchmark::Counter(flops(kH, kW) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void timeOpenCV(benchmark::State& state, int threads) {
  const int kH = int(state.range(0)), kW = int(state.range(1));
  static const Weights wt = makeWeights();
  // The setting is global to OpenCV, so it is put back to 1 after the loop for the benchmarks that
  // follow.
  cv::setNumThreads(threads);
  Theirs theirs(wt, kH, kW);
  const auto x = input(kH, kW);
  // An untimed pass, because the first forward also allocates memory and fuses layers.
  theirs.run(x);
  for (auto _ : state) benchmark::DoNotOptimize(theirs.run(x).data());
  cv::setNumThreads(1);
  state.counters["GFLOPS"] = benchmark::Counter(flops(kH, kW) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// The one-thread names stay as the peer comparison reads them; the thread variants take a third argument.
void BM_Backbone_Ours(benchmark::State& state) { timeOurs(state, 1); }
void BM_Backbone_OpenCV(benchmark::State& state) { timeOpenCV(state, 1); }
void BM_Backbone_Threads_Ours(benchmark::State& state) { timeOurs(state, int(state.range(2))); }
void BM_Backbone_Threads_OpenCV(benchmark::State& state) { timeOpenCV(state, int(state.range(2))); }

// Both engines must compute the same network, or the times compare nothing.
void BM_Backbone_Agreement(benchmark::State& state) {
  const int kH = int(state.range(0)), kW = int(state.range(1));
  const Weights wt = makeWeights();
  Ours ours(wt, kH, kW, 4);
  Theirs theirs(wt, kH, kW);
  const auto x = input(kH, kW);
  double worst = 0;
  for (auto _ : state) {
    const auto a = ours.run(x), b = theirs.run(x);
    if (a.size() != b.size()) {
      state.SkipWithError("output sizes differ");
      return;
    }
    // The divisor is at least 1, so small values are compared by absolute difference and large
    // ones by relative: 0.02 against 0.01 and 10.1 against 10 both count as 0.01.
    for (std::size_t i = 0; i < a.size(); ++i)
      worst = std::max(worst, std::fabs(double(a[i]) - b[i]) / std::max(1.0, std::fabs(double(b[i]))));
  }
  state.counters["max_rel_err"] = worst;
}

}  // namespace

BENCHMARK(BM_Backbone_Agreement)->Args({288, 384})->Args({512, 640})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backbone_Ours)->Args({288, 384})->Args({512, 640})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Backbone_OpenCV)->Args({288, 384})->Args({512, 640})->Unit(benchmark::kMillisecond);
// Arguments: input height, width and thread count; wall time, since the work is spread over threads.
BENCHMARK(BM_Backbone_Threads_Ours)->Args({288, 384, 1})->Args({288, 384, 4})->Args({512, 640, 1})->Args({512, 640, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Backbone_Threads_OpenCV)->Args({288, 384, 1})->Args({288, 384, 4})->Args({512, 640, 1})->Args({512, 640, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  openblas_set_num_threads(1);
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
