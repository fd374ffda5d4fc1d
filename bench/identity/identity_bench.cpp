// The identity handle on a scripted 60-frame video of 1 or 8 faces: Track on every frame (both frames given),
// Recognize with verify and liveness every tenth frame against a database of the faces, Reset at the end of
// each pass so every pass selects and finishes its tracks again. The peer is detect_track alone on the same
// frames (the handle's own first step); compare the frames per second of the two in one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "api/devod_api.h"
#include "identity_kit.h"
#include "pipelines/identity/identity.h"
#include "quorvex.h"

using namespace Quorvex;
using namespace Quorvex::Diviz;

namespace {

int quiet(quorvex_log_meta_t, const char*, va_list) { return 0; }

struct Video {
  std::vector<Frame> frames;
};

// Faces on a grid of 4 x 2 cells of 80 x 120 in a 320 x 240 frame, moving a little, each its own grey level.
Video make_video(int faces) {
  Video v;
  for (int f = 0; f < 60; ++f) {
    Frame frame = idtest::gray_frame(320, 240, static_cast<uint64_t>(f));
    std::vector<scenetrack::Target> boxes;
    for (int i = 0; i < faces; ++i) {
      const scenetrack::Box b{10 + (i % 4) * 80 + f / 6, 20 + (i / 4) * 120 + f % 4, 48, 56};
      idtest::paint(frame, b, static_cast<uint8_t>(32 + 28 * i));
      boxes.push_back({i, 37017, b, 0.9});
    }
    idtest::knobs().script[static_cast<uint64_t>(f)] = boxes;
    v.frames.push_back(frame);
  }
  return v;
}

void set_up() {
  static const bool done = [] {
    quorvex_init("identity-bench");
    quorvex_log_set_callback(quiet, nullptr);
    return true;
  }();
  (void)done;
}

void BM_IdentityVideo(benchmark::State& state) {
  set_up();
  idtest::reset_kit();
  const Video video = make_video(static_cast<int>(state.range(0)));
  CIdentity handle(idtest::config(idtest::Sections{}));
  if (handle.GetLastError() != 0) {
    state.SkipWithError("init failed");
    return;
  }
  DB::FeatureDB db;
  db.Init(R"({"search_engine": {"brute_force": {}}})");
  for (int bin = 0; bin < 8; ++bin) db.Add(idtest::unit_feature(8, bin), "person" + std::to_string(bin));
  face_target_list faces;
  DB::vector<face_target_list> result;
  size_t recognized = 0;
  for (auto _ : state) {
    for (int f = 0; f < 60; ++f) {
      if (handle.Track(video.frames[f], video.frames[f], &faces) != 0) state.SkipWithError("track failed");
      if (f % 10 == 9) {
        handle.Recognize(&db, static_cast<identity_recognize_mode_e>(3), &result);
        recognized += result.count;
      }
    }
    handle.Reset();
  }
  state.SetItemsProcessed(state.iterations() * 60);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * 60), benchmark::Counter::kIsRate);
  state.counters["tracks_per_pass"] = static_cast<double>(recognized) / static_cast<double>(state.iterations());
}

void BM_DetectTrackOnly(benchmark::State& state) {
  set_up();
  idtest::reset_kit();
  const Video video = make_video(static_cast<int>(state.range(0)));
  CDevod handle(idtest::config(idtest::Sections{}), 1, std::vector<const char*>{"detect_track"}.data());
  if (handle.GetLastError() != 0) {
    state.SkipWithError("init failed");
    return;
  }
  track_result_list_t tracked;
  for (auto _ : state) {
    for (int f = 0; f < 60; ++f) handle.TrackerTrack(video.frames[f], &tracked);
    handle.TrackerReset();
  }
  state.SetItemsProcessed(state.iterations() * 60);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * 60), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_IdentityVideo)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectTrackOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
