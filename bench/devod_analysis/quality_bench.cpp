// Face quality per face through the analysis test annotators: every task (mode 511, model-free blur) against
// the aligner alone and single tasks, and the cost of the face array's document copies the model tasks send.
#include <benchmark/benchmark.h>
#include <string.h>

#include <random>
#include <string>

#include "api/devod_api.h"
#include "modules/quality/face_quality.h"
#include "quorvex.h"
#include "utils/qvon_convert.h"

namespace {

using namespace Quorvex::Diviz;

std::string entry(const std::string& name) {
  return "{\"plugin\": \"" + name + "\", \"plugin_lib\": \"" + std::string(QUALITY_KIT_DIR) + "/" + name +
         ".qvp\", \"model\": \"m\"}";
}

struct Bench {
  Quorvex::Frame frame;
  std::unique_ptr<CDevod> handle;
  Bench() {
    quorvex_init("devod-quality-bench");
    quorvex_log_set_level(4);
    const std::string cfg = R"({"modules": {"face_quality": {"aligner": "a", "headpose": "h", "eyestate": "e",
        "illumination": "", "mouth": "", "occlusion": "", "blur": {"type": "face_blur"}}}, "models": {"a": )" +
                            entry("aligner") + ", \"h\": " + entry("headpose") + ", \"e\": " + entry("eyestate") + "}}";
    handle.reset(new CDevod(cfg, 0, nullptr));
    frame = Quorvex::Frame::Alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_BGR24, 1280, 720);
    std::mt19937 rng(3);
    for (uint64_t i = 0; i < quorvex_frame_size(frame.get()); ++i) frame->planes[0][i] = static_cast<uint8_t>(rng());
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

Quorvex::DB::vector<detect_result_t> faces(int n) {
  Quorvex::DB::vector<detect_result_t> targets;
  for (int i = 0; i < n; ++i)
    targets.push_back({static_cast<uint32_t>(i), kLabelFace, 40 + (i % 8) * 150, 60 + (i / 8) * 200, 110, 140, 0.9f});
  return targets;
}

void BM_FaceQuality(benchmark::State& state) {
  Bench& b = bench();
  const int mode = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const Quorvex::DB::vector<detect_result_t> targets = faces(n);
  Quorvex::DB::vector<face_quality_t> out;
  if (b.handle->FaceQuality(b.frame, mode, targets, &out) != 0) state.SkipWithError("face quality failed");
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(b.handle->FaceQuality(b.frame, mode, targets, &out));
  }
  state.counters["per_face"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The frame is shared by reference, never copied: only the caller's holder is left after the calls.
  state.counters["frame_refs"] = static_cast<double>(quorvex_frame_get_ref_cnt(b.frame.get()));
}
BENCHMARK(BM_FaceQuality)
    ->ArgNames({"mode", "faces"})
    ->Args({511, 1})
    ->Args({511, 8})
    ->Args({4, 8})
    ->Args({4 | 8 | 16, 8})
    ->Args({4 | 2, 8})
    ->Args({4 | 1, 8})
    ->Args({4 | 32 | 64, 8})
    ->Unit(benchmark::kMicrosecond);

// The document copy of the face array that the aligner's request is made of (frames shared by reference).
void BM_FaceArrayCopy(benchmark::State& state) {
  Bench& b = bench();
  const int n = static_cast<int>(state.range(0));
  Quorvex::Qvon::Value array(qvon_create_array());
  for (const detect_result_t& t : faces(n)) {
    qvon_t* target = detect_to_target(t);
    qvon_add_item_to_object(target, "image", frame_to_qvon(b.frame));
    qvon_add_item_to_array(array.c_qvon(), target);
  }
  for (auto _ : state) {
    qvon_t* copy = qvon_duplicate(array.c_qvon(), 1);
    qvon_deep_delete(&copy);
  }
  state.counters["per_face"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FaceArrayCopy)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
