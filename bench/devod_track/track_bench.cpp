// The tracking step of the pipeline without a network (the scripted detector answers each frame's boxes
// from memory), and the tracker's assignment solver against brute force and a second, independent solver.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "api/devod_api.h"
#include "assignment_oracle.h"
#include "modules/detect_track/mot_tracker/mot_tracker.h"
#include "quorvex.h"
#include "scenetrack/scene.h"

namespace {

// Takes the place of the default log output: every message is dropped and 0 returned, so that
// printing doesn't add to the measured frame times.
int quiet(quorvex_log_meta_t, const char*, va_list) { return 0; }

struct Framework {
  Framework() {
    quorvex_init("devod-track-bench");
    quorvex_log_set_callback(quiet, nullptr);
  }
};

// The static inside the function is built on the first call only. The benchmark library may enter
// a benchmark function several times while it looks for an iteration count, and the framework must
// not be initialised again each time.
void ensure_framework() { static Framework framework; }

// Time per frame through CDevod::TrackerTrack: detection from memory, grouping, the tracker, the output.
void BM_TrackerStep(benchmark::State& state) {
  ensure_framework();
  scenetrack::SceneOptions o;
  o.faces = static_cast<int>(state.range(0));
  o.frames = 300;
  o.jitter = 0.1;
  const auto frames = scenetrack::make_scene(o);
  // A shared slot that holds a pointer to the frame now playing. The lambda copies the shared_ptr,
  // not the slot, so writing *current in the loop changes what the detector answers next. The slot
  // points into frames, which must therefore stay alive and unchanged while the detector is in
  // use.
  auto current = std::make_shared<const scenetrack::SceneFrame*>(&frames[0]);
  scenetrack::MemoryAnnotator detector;
  detector.process = [current](const qvon_t* request, qvon_t** response) {
    std::vector<scenetrack::Target> t;
    int64_t k = 0;
    for (const auto& d : (*current)->detections) t.push_back({k++, scenetrack::kFaceLabel, d.box, d.confidence});
    *response = scenetrack::targets_response(request, t);
    return 0;
  };
  // The name has to match the "plugin" entry of model "d" in the config below.
  scenetrack::install_memory_annotator("bench_detector", detector);
  Quorvex::Diviz::CDevod handle;
  const std::string config =
      "{\"modules\": {\"detect_track\": {\"detect\": [\"d\"]}}, \"models\": {\"d\": {\"plugin\": \"bench_detector\", "
      "\"plugin_lib\": \"memory\", \"model\": \"m\"}}}";
  // SkipWithError only marks the run as failed and doesn't leave the function, hence the return.
  if (handle.Init(config, 0, nullptr) != 0) {
    state.SkipWithError("handle");
    return;
  }
  Quorvex::Frame picture = Quorvex::Frame::Alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, 64, 64);
  Quorvex::Diviz::track_result_list_t result;
  size_t n = 0;
  // With 300 frames, call 301 plays frame 0 again while the handle keeps its state, so long runs
  // include the jump from the scene's end back to its start.
  for (auto _ : state) {
    *current = &frames[n++ % frames.size()];
    if (handle.TrackerTrack(picture, &result) != 0) state.SkipWithError("track");
    benchmark::DoNotOptimize(result.detect_result.count);
  }
}
BENCHMARK(BM_TrackerStep)->Arg(1)->Arg(8)->Arg(25)->Unit(benchmark::kMicrosecond);

// The multi-object tracker alone on the same scenes, for the share of the module's overhead.
void BM_MotTrackerOnly(benchmark::State& state) {
  scenetrack::SceneOptions o;
  o.faces = static_cast<int>(state.range(0));
  o.frames = 300;
  const auto frames = scenetrack::make_scene(o);
  // Converted ahead of the loop, so that only the tracker's step is timed.
  std::vector<std::vector<Quorvex::Diviz::MotDetection>> input;
  for (const auto& f : frames) {
    input.emplace_back();
    // The tracker's input takes the box centre, not its corner: left 100 and width 51 give 125.5,
    // the half kept by the float division.
    for (const auto& d : f.detections)
      input.back().push_back({d.box.left + d.box.width / 2.0f, d.box.top + d.box.height / 2.0f,
                              static_cast<float>(d.box.width), static_cast<float>(d.box.height),
                              static_cast<float>(d.confidence)});
  }
  Quorvex::Diviz::MotTracker tracker(25, 1, 0.85f);
  std::vector<Quorvex::Diviz::MotOutput> out;
  std::vector<uint32_t> ended;
  size_t n = 0;
  for (auto _ : state) {
    ended.clear();
    tracker.step(out, input[n++ % input.size()], ended);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MotTrackerOnly)->Arg(1)->Arg(8)->Arg(25)->Unit(benchmark::kMicrosecond);

// The same n and seed give the same matrix, so both solvers, called with seed 3, work on identical
// weights.
Quorvex::Diviz::WeightMatrix random_matrix(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  Quorvex::Diviz::WeightMatrix w;
  w.assign(n);
  for (float& v : w.w) v = unit(rng);
  return w;
}

// Tracking-like weights: a near-diagonal of good matches among small ones.
Quorvex::Diviz::WeightMatrix tracking_matrix(int n, uint32_t seed) {
  Quorvex::Diviz::WeightMatrix w = random_matrix(n, seed);
  for (float& v : w.w) v *= 0.1f;
  // Each row gets one strong weight between 0.8 and about 0.82, against less than 0.1 elsewhere.
  // For n = 8, rows 0, 1 and 2 get columns 3, 2 and 1. The columns are all different only while n
  // is no multiple of 7, which holds for the sizes used here; with n = 7 every row would land on
  // column 3.
  for (int i = 0; i < n; ++i) w.at(i, (i * 7 + 3) % n) = 0.8f + 0.2f * w.at(i, i);
  return w;
}

template <Quorvex::Diviz::WeightMatrix (*Make)(int, uint32_t)>
void BM_KuhnMunkres(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto w = Make(n, 3);
  Quorvex::Diviz::KuhnMunkres solver;
  double total = 0.0;
  for (auto _ : state) total = devodtest::total_weight(w, solver.solve(w));
  // Runs after the loop, so it isn't timed. Brute force is kept to n <= 8 because the assignments
  // grow as n!: 40320 for 8, but about 2e13 for 16.
  const double peer = n <= 8 ? devodtest::brute_force_best(w) : devodtest::total_weight(w, devodtest::hungarian(w));
  // Zero, up to rounding, means both found the same total weight; a positive gap means the timed
  // solver's assignment weighs less than the peer's.
  state.counters["weight_gap"] = peer - total;
}

template <Quorvex::Diviz::WeightMatrix (*Make)(int, uint32_t)>
void BM_Hungarian(benchmark::State& state) {
  const auto w = Make(static_cast<int>(state.range(0)), 3);
  for (auto _ : state) benchmark::DoNotOptimize(devodtest::hungarian(w));
}

void BM_BruteForce(benchmark::State& state) {
  const auto w = random_matrix(static_cast<int>(state.range(0)), 3);
  for (auto _ : state) benchmark::DoNotOptimize(devodtest::brute_force_best(w));
}

void sizes(benchmark::internal::Benchmark* b) {
  // The sizes lie on both sides of the limit of 8 in BM_KuhnMunkres, so both peers get used.
  for (int n : {1, 2, 4, 8, 16, 25, 50, 100}) b->Arg(n);
}

BENCHMARK_TEMPLATE(BM_KuhnMunkres, random_matrix)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Hungarian, random_matrix)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_KuhnMunkres, tracking_matrix)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Hungarian, tracking_matrix)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForce)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
