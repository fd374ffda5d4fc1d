// The 8-bit picture of a 16-bit thermal matrix against OpenCV's minMaxLoc + convertTo + equalizeHist on the
// same data, at three sensor sizes. Compare the two in the same run.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

#include "api/devod_api.h"
#include "quorvex.h"

namespace {

// A warm scene: a background gradient, a few warm faces and sensor noise, in raw 16-bit counts.
std::vector<uint16_t> scene(int w, int h) {
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 6.0f);
  std::vector<uint16_t> v(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float t = 7200.0f + 300.0f * x / w + 150.0f * y / h + noise(rng);
      for (int f = 0; f < 4; ++f) {
        const float cx = w * (0.2f + 0.2f * f), cy = h * 0.4f, r = w / 16.0f;
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) t += 900.0f;
      }
      v[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(t);
    }
  return v;
}

void BM_Devod(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const std::vector<uint16_t> data = scene(w, h);
  for (auto _ : state) {
    Quorvex::Frame frame;
    const int status = Quorvex::Diviz::CDevod::MakeU8Frame<uint16_t>(data.data(), w, h, w, &frame);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(frame->planes[0][0]);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint16_t> data = scene(w, h);
  const cv::Mat in(h, w, CV_16UC1, data.data());
  for (auto _ : state) {
    double lo = 0, hi = 0;
    cv::minMaxLoc(in, &lo, &hi);
    cv::Mat stretched, out;
    const double s = 255.0 / (hi - lo);
    in.convertTo(stretched, CV_8U, s, -lo * s);
    cv::equalizeHist(stretched, out);
    benchmark::DoNotOptimize(out.data[0]);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

void sizes(benchmark::internal::Benchmark* b) { b->Args({384, 288})->Args({640, 512})->Args({1280, 1024}); }

}  // namespace

BENCHMARK(BM_Devod)->Apply(sizes);
BENCHMARK(BM_OpenCV)->Apply(sizes);

int main(int argc, char** argv) {
  quorvex_init("devod-bench");
  quorvex_log_set_level(4);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
