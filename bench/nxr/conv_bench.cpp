// Per convolution layer, one thread (our engine on NXR_BENCH_THREADS threads when set), all in the same run: GFLOP/s of each of our applicable algorithms, of bare
// cblas_sgemm on the layer's im2col shape (the practical limit) and of OpenCV dnn on the same layer.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "backbone_spec.h"
#include "nxrwrapper/common.h"
#include "nxrwrapper/kernels/nk_context.h"
#include "nxrwrapper/kernels/nk_conv.h"
#include "nxrwrapper/tensor.h"

using namespace hpc::nxrwrapper;

namespace {

// Before main runs, registerAll chooses a table of layers, asks the kernel library which
// algorithms accept each one, and registers a benchmark for every accepted pair, plus a bare
// matrix product and an OpenCV run for each layer. The three benchmark functions take their layer
// by value and build descriptors, data and buffers ahead of the timing loop. All of them report
// through setRate, so their GFLOPS figures rest on the same operation count even where an
// algorithm does fewer multiplications.
struct Layer {
  const char* name;
  int c, h, w, oc, k, stride, pad, group;
};

// Sizes of a detection backbone fed 1x1x288x384: 72x96 after the stem down to 18x24.
const Layer kLayers[] = {
    {"conv3x3_c16_96x72", 16, 72, 96, 16, 3, 1, 1, 1},     {"conv3x3_c32_96x72", 32, 72, 96, 32, 3, 1, 1, 1},
    {"conv3x3_c64_48x36", 64, 36, 48, 64, 3, 1, 1, 1},     {"conv3x3_c128_48x36", 128, 36, 48, 128, 3, 1, 1, 1},
    {"conv3x3_c128_24x18", 128, 18, 24, 128, 3, 1, 1, 1},  {"conv3x3_c256_24x18", 256, 18, 24, 256, 3, 1, 1, 1},
    {"conv1x1_c64to128_48x36", 64, 36, 48, 128, 1, 1, 0, 1}, {"conv1x1_c256_24x18", 256, 18, 24, 256, 1, 1, 0, 1},
    {"dw3x3_c64_96x72", 64, 72, 96, 64, 3, 1, 1, 64},      {"dw3x3_c256_24x18", 256, 18, 24, 256, 3, 1, 1, 256},
    {"conv7x7s2_c1to32_384x288", 1, 288, 384, 32, 7, 2, 3, 1},
};

std::vector<float> randomValues(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.f, 1.f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

// The extents are stored innermost first, the reverse of the argument order: desc4(1, 16, 72, 96)
// holds {96, 72, 16, 1}.
TensorDesc desc4(uint64_t n, uint64_t c, uint64_t h, uint64_t w) {
  TensorDesc d;
  const uint64_t dims[4] = {w, h, c, n};
  setDescShape(&d, 4, dims, kFloat32);
  return d;
}

// The integer division drops a last step that does not fit: 288 with kernel 7, stride 2 and pad 3
// gives 287 / 2 + 1 = 144.
int outExtent(int in, const Layer& l) { return (in + 2 * l.pad - l.k) / l.stride + 1; }

// Each filter sees only the channels of its own group. The depthwise layer with 64 channels at 72
// x 96 has one input channel for each filter, so it counts 2 * 64 * 72 * 96 * 9, about 8 million.
double flops(const Layer& l) {
  return 2.0 * l.oc * outExtent(l.h, l) * outExtent(l.w, l) * (l.c / l.group) * l.k * l.k;
}

void setRate(benchmark::State& state, const Layer& l) {
  state.counters["GFLOPS"] = benchmark::Counter(flops(l) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Threads of our kernel context (NXR_BENCH_THREADS, default 1); above one the times are wall times.
int benchThreads() {
  const char* v = std::getenv("NXR_BENCH_THREADS");
  // Text that is not a number reads as 0 and, like a negative value, ends up as 1.
  const int t = v ? std::atoi(v) : 1;
  return t < 1 ? 1 : t;
}

void ours(benchmark::State& state, Layer l, int32_t algo) {
  void* ctx = nullptr;
  nk_context_create(&ctx, benchThreads());
  NkConvDesc d;
  nk_conv_desc_set(&d, l.pad, l.pad, l.stride, l.stride, l.group);
  TensorDesc in = desc4(1, l.c, l.h, l.w), wt = desc4(l.oc, l.c / l.group, l.k, l.k), bias;
  const uint64_t nb[1] = {uint64_t(l.oc)};
  setDescShape(&bias, 1, nb, kFloat32);
  uint64_t od[4];
  // The output extents must be computed before the output descriptor can be set, and the algorithm
  // test below needs that descriptor.
  nk_conv_shape(&d, in, wt, od);
  TensorDesc out;
  setDescShape(&out, 4, od, kFloat32);
  uint64_t ws = 0, packedBytes = 0;
  // Besides accepting or refusing the algorithm, this call fills ws with the scratch size.
  // registerAll asked with a null context, so the answer is checked again with the real one. The
  // context has to be released on this path too.
  if (nk_conv_algo_test(ctx, in, wt, out, &d, algo, &ws) != 0) {
    state.SkipWithError("not applicable");
    nk_desc_release(ctx);
    return;
  }
  nk_conv_packed_size(nullptr, &d, wt, algo, &packedBytes);
  auto x = randomValues(in.count, 1), w = randomValues(wt.count, 2), b = randomValues(l.oc, 3);
  // Both sizes are in bytes. Dividing by 4 and adding 1 rounds up to whole floats and keeps the
  // vectors from being empty: 10 bytes give 3 floats, 0 bytes give 1.
  std::vector<float> scratch(ws / 4 + 1), packed(packedBytes / 4 + 1), y(out.count);
  nk_conv_pack(nullptr, &d, wt, algo, w.data(), nullptr, packed.data());
  for (auto _ : state) {
    // The weights were packed once before the loop, so only the forward pass is timed. An
    // algorithm that reports no packed size gets a null pointer in place of the one-element
    // vector.
    nk_conv_forward(ctx, in, x.data(), wt, w.data(), bias, b.data(), &d, algo, scratch.data(),
                    packedBytes ? packed.data() : nullptr, out, y.data());
    benchmark::DoNotOptimize(y.data());
  }
  setRate(state, l);
  nk_desc_release(ctx);
}

// The matrix product alone, group by group, on the shapes our GEMM path hands to OpenBLAS.
void bareSgemm(benchmark::State& state, Layer l) {
  // The shapes are those of a convolution unrolled into one product. For the first table row m =
  // 16, n = 72 * 96 = 6912 and k = 16 * 9 = 144.
  const int m = l.oc / l.group, n = outExtent(l.h, l) * outExtent(l.w, l), k = (l.c / l.group) * l.k * l.k;
  auto a = randomValues(std::size_t(m) * k * l.group, 1), b = randomValues(std::size_t(k) * n, 2);
  std::vector<float> c(std::size_t(m) * n * l.group);
  for (auto _ : state) {
    // Each group has its own part of a and c, but b is shared by all of them. A depthwise layer of
    // 64 channels thus runs 64 products with m = 1 and k = 9.
    for (int g = 0; g < l.group; ++g)
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.f, a.data() + std::size_t(g) * m * k, k,
                  b.data(), n, 0.f, c.data() + std::size_t(g) * m * n, n);
    benchmark::DoNotOptimize(c.data());
  }
  setRate(state, l);
}

void opencv(benchmark::State& state, Layer l) {
  cv::dnn::LayerParams lp;
  lp.name = "conv";
  lp.type = "Convolution";
  lp.set("kernel_size", l.k);
  lp.set("stride", l.stride);
  lp.set("pad", l.pad);
  lp.set("group", l.group);
  lp.set("num_output", l.oc);
  lp.set("bias_term", true);
  const int wshape[4] = {l.oc, l.c / l.group, l.k, l.k};
  // The same seeds as in ours, 1 for the input, 2 for the weights and 3 for the biases, so both
  // work on equal numbers.
  auto w = randomValues(std::size_t(l.oc) * (l.c / l.group) * l.k * l.k, 2), b = randomValues(l.oc, 3);
  lp.blobs.push_back(cv::Mat(4, wshape, CV_32F, w.data()).clone());
  lp.blobs.push_back(cv::Mat(1, l.oc, CV_32F, b.data()).clone());
  cv::dnn::Net net;
  net.setInputsNames({"data"});
  net.connect(0, 0, net.addLayer(lp.name, lp.type, lp), 0);
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  const int ishape[4] = {1, l.c, l.h, l.w};
  auto x = randomValues(std::size_t(l.c) * l.h * l.w, 1);
  net.setInput(cv::Mat(4, ishape, CV_32F, x.data()).clone(), "data");
  net.forward("conv");  // first run allocates and fuses
  for (auto _ : state) {
    cv::Mat y = net.forward("conv");
    benchmark::DoNotOptimize(y.data);
  }
  setRate(state, l);
}

// The backbone's own layers under the names the ONNX Runtime peer gives them (its `layers DATADIR bb288x384_`),
// asked for with NXR_BENCH_BACKBONE_LAYERS=288x384 (or 512x640), so the default run keeps the peer's table shape.
std::vector<Layer> backboneLayers(const char* size) {
  // Layer keeps only a raw pointer to its name, so the strings need storage that lasts until the
  // benchmarks have run.
  static std::vector<std::string> names;
  int h = 0, w = 0;
  // Text that does not read as two positive numbers yields an empty list, and then no layer is
  // registered.
  if (std::sscanf(size, "%dx%d", &h, &w) != 2 || h < 1 || w < 1) return {};
  std::vector<Layer> r;
  int c = 1;
  // Every layer is named bb<H>x<W>_conv<index>, so one row of each table compares the same layer.
  const std::string prefix = "bb" + std::to_string(h) + "x" + std::to_string(w) + "_conv";
  for (const nxr_bench::ConvSpec& s : nxr_bench::kBackbone) {
    names.push_back(prefix + std::to_string(r.size()));
    r.push_back({nullptr, c, h, w, s.outputs, s.kernel, s.stride, s.pad, 1});
    // The output extents of this layer become the input of the next: 288 x 384 turns into 144 x
    // 192 after the stem.
    h = (h + 2 * s.pad - s.kernel) / s.stride + 1;
    w = (w + 2 * s.pad - s.kernel) / s.stride + 1;
    c = s.outputs;
  }
  // Pointers are taken only after the last push_back, since a growing vector moves its strings.
  // The names of this call are the last r.size() entries.
  for (std::size_t i = 0; i < r.size(); ++i) r[i].name = names[names.size() - r.size() + i].c_str();
  return r;
}

int registerAll() {
  openblas_set_num_threads(1);
  cv::setNumThreads(1);
  std::vector<Layer> layers(std::begin(kLayers), std::end(kLayers));
  // The variable replaces the built-in table; it does not add to it.
  if (const char* size = std::getenv("NXR_BENCH_BACKBONE_LAYERS")) layers = backboneLayers(size);
  const std::pair<int32_t, const char*> algos[] = {
      {kAlgoGemm, "gemm"}, {kAlgoDirect, "direct"}, {kAlgoWinograd2x2, "winograd2x2"},
      {kAlgoWinograd4x4F3x3, "winograd4x4"}};
  for (const Layer& l : layers) {
    for (const auto& [algo, text] : algos) {
      NkConvDesc d;
      nk_conv_desc_set(&d, l.pad, l.pad, l.stride, l.stride, l.group);
      TensorDesc in = desc4(1, l.c, l.h, l.w), wt = desc4(l.oc, l.c / l.group, l.k, l.k), out;
      uint64_t od[4], ws = 0;
      nk_conv_shape(&d, in, wt, od);
      setDescShape(&out, 4, od, kFloat32);
      // Refused combinations are left out here, so they never show up as failed rows in the
      // results.
      if (nk_conv_algo_test(nullptr, in, wt, out, &d, algo, &ws) != 0) continue;
      // The layer is copied into the benchmark, but its name pointer is not followed, so the name
      // must outlive this function; literals and the static strings both do.
      auto* b = benchmark::RegisterBenchmark((std::string(l.name) + "/ours_" + text).c_str(), ours, l, algo)
                    ->Unit(benchmark::kMicrosecond);
      // CPU time covers the calling thread alone by default, which would overstate the rate once
      // the work is shared with others.
      if (benchThreads() > 1) b->UseRealTime();
    }
    benchmark::RegisterBenchmark((std::string(l.name) + "/bare_sgemm").c_str(), bareSgemm, l)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string(l.name) + "/opencv_dnn").c_str(), opencv, l)
        ->Unit(benchmark::kMicrosecond);
  }
  return 0;
}

// Initialising this constant is what runs the registration, so the benchmarks exist by the time
// main looks for them. The value itself carries nothing.
const int kRegistered = registerAll();

}  // namespace

BENCHMARK_MAIN();
