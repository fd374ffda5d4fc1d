// The facade's temperature measure against OpenCV, and the whole tracking step with the detector plug-in.
// - Temperature: 25 boxes on a 640 x 512 float matrix through the temperature pipeline (the C function the
//   facade calls) against, per box, cv::resize INTER_AREA of the same central region to 8 x 8 and minMaxLoc.
// - Tracker step: vistra_tracker_track on synthetic 4-face frames with the synthetic single-network container
//   at 384 x 288 and 640 x 512. The network's share is taken by timing every quorvex_nn_forward call the
//   detector makes (this program interposes the function and forwards to the framework's own), and is
//   reported as the counter "not_network" (the share of the step spent elsewhere).
// One thread: the backend runs single-threaded and the linear-algebra library is held to one thread.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "api/devod_api_c.h"
#include "mkmodel.h"
#include "quorvex_nn.h"
#include "synthframes.h"
#include "vistra.h"

namespace {

double g_forward_seconds = 0;

}  // namespace

// Every network run of the detector passes here.
extern "C" int32_t quorvex_nn_forward(quorvex_nn_t* nn) {
  using Forward = int32_t (*)(quorvex_nn_t*);
  static const Forward real = reinterpret_cast<Forward>(dlsym(RTLD_NEXT, "quorvex_nn_forward"));
  const auto start = std::chrono::steady_clock::now();
  const int32_t rc = real ? real(nn) : -1;
  g_forward_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc;
}

namespace {

std::string g_model;

constexpr int kW = 640, kH = 512, kBoxes = 25;

struct Matrix {
  std::vector<float> values;
  std::vector<Quorvex::Diviz::detect_result_t> boxes;
  Matrix() : values(size_t(kW) * kH) {
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(22.0f, 0.2f);
    for (float& v : values) v = noise(rng);
    // A 5 x 5 grid of faces, 60 to 84 pixels wide.
    for (int k = 0; k < kBoxes; ++k) {
      const int w = 60 + (k % 5) * 6, h = w * 6 / 5;
      const int l = (k % 5) * 124 + 8, t = (k / 5) * 100 + 2;
      boxes.push_back({uint32_t(k), 37017, l, t, w, std::min(h, kH - t), 0.99f});
      for (int y = t; y < std::min(t + h, kH); ++y)
        for (int x = l; x < l + w; ++x) values[size_t(y) * kW + x] = 35.0f + 0.01f * k;
    }
  }
};

void BM_TemperatureMeasure(benchmark::State& state) {
  Matrix m;
  devod_handle_t handle = nullptr;
  const char* names[] = {"temperature"};
  if (devod_handle_create(R"({"modules": {"temperature": {}}, "models": {}})", 1, names, &handle) != 0) {
    state.SkipWithError("no temperature pipeline");
    return;
  }
  devod_track_result_list_t list;
  for (const auto& b : m.boxes) list.detect_result.push_back(b);
  for (auto _ : state) {
    devod_float_list_t* out = nullptr;
    devod_temperature_estimate_float(handle, m.values.data(), kW, kH, kW, &list, &out);
    benchmark::DoNotOptimize(out->data[0]);
    devod_release_float_list(out);
  }
  devod_handle_release(handle);
}

void BM_OpenCvAreaResizeAndMax(benchmark::State& state) {
  Matrix m;
  const cv::Mat mat(kH, kW, CV_32F, m.values.data());
  cv::Mat cells;
  for (auto _ : state) {
    double best_of_all = 0;
    for (const auto& b : m.boxes) {
      // The same central region: a tenth in, eight tenths across.
      const int x0 = b.left + int(0.1f * b.width), y0 = b.top + int(0.1f * b.height);
      const int w = std::min(kW - x0, int(0.8f * b.width)), h = std::min(kH - y0, int(0.8f * b.height));
      cv::resize(mat(cv::Rect(x0, y0, w, h)), cells, cv::Size(8, 8), 0, 0, cv::INTER_AREA);
      double lo = 0, hi = 0;
      cv::minMaxLoc(cells, &lo, &hi);
      best_of_all += hi;
    }
    benchmark::DoNotOptimize(best_of_all);
  }
}

struct GreyImage {
  vistra_image_t* image = nullptr;
  GreyImage(int width, int height) {
    synthframes::SceneSpec spec;
    spec.seed = 11;
    spec.width = width;
    spec.height = height;
    spec.faces = 4;
    spec.min_face = 32;
    const auto frame = synthframes::generate(spec);
    const auto grey = synthframes::to_grey8(frame);
    vistra_image_allocate(width, height, width, VISTRA_PIXEL_GREY, &image);
    for (int y = 0; y < height; ++y) memcpy(image->data + size_t(y) * image->stride, grey.data() + size_t(y) * width, width);
  }
  ~GreyImage() { vistra_image_release(image); }
};

void BM_TrackerStep(benchmark::State& state) {
  GreyImage frame(int(state.range(0)), int(state.range(1)));
  vistra_tracker_t* tracker = nullptr;
  const std::string config = "{\"drovak\": \"" + g_model + "\", \"param\": {\"min_face_size\": 16, \"max_face_size\": 200}}";
  if (!frame.image || vistra_tracker_create(config.c_str(), &tracker) != 0) {
    state.SkipWithError("no tracker");
    return;
  }
  auto step = [&] {
    vistra_target_t* targets = nullptr;
    vistra_track_end_t* ended = nullptr;
    int32_t n = 0, m = 0;
    vistra_tracker_track(tracker, frame.image, &targets, &n, &ended, &m);
    vistra_tracker_release_result(nullptr, targets, ended);
    return n;
  };
  step();  // networks sized for the frame
  g_forward_seconds = 0;
  int32_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) found = step();
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["faces"] = found;
  state.counters["network_ms"] = 1e3 * g_forward_seconds / double(state.iterations());
  state.counters["not_network"] = total > 0 ? 1.0 - g_forward_seconds / total : 0;
  vistra_tracker_destroy(tracker);
}

BENCHMARK(BM_TemperatureMeasure)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCvAreaResizeAndMax)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerStep)->Args({384, 288})->Args({640, 512})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  benchmark::Initialize(&argc, argv);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vistra_bench_" + std::to_string(::getpid()) + ".zip")).string();
  std::string error;
  if (!mkmodel::write_container(mkmodel::build(mkmodel::Variant::Single), mkmodel::Format::Zip, path, &error)) return 1;
  g_model = path;
  // The facade initialises the framework with its first handle; the temperature pipeline is made before any.
  vistra_temperature_t* warm_up = nullptr;
  vistra_temperature_create("{}", &warm_up);
  vistra_temperature_destory(warm_up);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(path);
  return 0;
}
