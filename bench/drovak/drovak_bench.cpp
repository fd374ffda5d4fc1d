// Detection through the annotator dispatch, at 384 x 288 and 640 x 512, with the synthetic "two-stage" container
// (variant 0) and the "single" one the screening station runs (variant 1): the first frame after open (networks
// sized and prepared for the frame) and the steady state.
// One thread: the backend runs single-threaded and the linear-algebra library is held to one thread.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "mkmodel.h"
#include "quorvex_annotator.h"
#include "quorvex_frame.h"
#include "quorvex_init.h"
#include "qvon.h"
#include "synthframes.h"

namespace {

// Container paths indexed by variant. main fills them before the benchmarks run, and open_detector
// reads them.
std::string g_models[2];

// The caller owns the returned frame and frees it. The fixed seed makes the scene repeatable for a
// given size.
quorvex_frame_t* scene_frame(int width, int height) {
  synthframes::SceneSpec spec;
  spec.seed = 11;
  spec.width = width;
  spec.height = height;
  spec.faces = 4;
  spec.body = spec.cup = spec.bar = true;
  const auto scene = synthframes::generate(spec);
  const auto grey = synthframes::to_grey8(scene);
  quorvex_frame_t* frame = quorvex_frame_alloc(QUORVEX_MEM_HOST, QUORVEX_PIX_FMT_GRAY, width, height, nullptr, 0);
  // Copied row by row because the frame's stride may be larger than the width, while the grey
  // picture is packed. With width 384 and a stride of 448, row 2 starts at byte 896 in the frame
  // and at 768 in the source.
  for (int y = 0; y < height; ++y)
    std::memcpy(frame->planes[0] + static_cast<size_t>(y) * frame->strides[0], grey.data() + y * width, width);
  return frame;
}

// Adding an item hands it to its parent, so a single qvon_deep_delete of the request releases the
// whole tree.
qvon_t* request_for(quorvex_frame_t* frame) {
  qvon_t* request = qvon_create_object();
  qvon_t* targets = qvon_create_array();
  qvon_t* t = qvon_create_object();
  qvon_add_item_to_object(t, "image", qvon_create_ext_object(4, frame));
  qvon_add_item_to_object(t, "image_id", qvon_create_int(1));
  qvon_add_item_to_array(targets, t);
  qvon_add_item_to_object(request, "targets", targets);
  return request;
}

// The variant indexes g_models, so only 0 and 1 are valid. The joined config string is a temporary
// that lives until the open call has returned.
quorvex_annotator_t* open_detector(int64_t variant) {
  return quorvex_annotator_open(
      "drovak", ("{\"model\": \"" + g_models[variant] + "\", \"max_batch_size\": 1}").c_str());
}

// The boxes are counted before the response is deleted, as the count reads from that tree. The
// request is left whole, which lets the callers send the same one in every iteration.
int64_t detect(quorvex_annotator_t* a, qvon_t* request) {
  qvon_t* response = nullptr;
  quorvex_annotator_process(a, request, &response);
  const int64_t n = qvon_array_size(qvon_get_object_item(response, "targets"));
  qvon_deep_delete(&response);
  return n;
}

void BM_FirstFrame(benchmark::State& state) {
  quorvex_frame_t* frame = scene_frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  qvon_t* request = request_for(frame);
  int64_t boxes = 0;
  for (auto _ : state) {
    // Each iteration needs a fresh annotator, because the networks are prepared on the first frame
    // after open. Opening and closing are kept off the clock, so the time is that of detect alone.
    state.PauseTiming();
    quorvex_annotator_t* a = open_detector(state.range(2));
    state.ResumeTiming();
    boxes = detect(a, request);
    state.PauseTiming();
    quorvex_annotator_close(&a);
    state.ResumeTiming();
  }
  state.counters["boxes"] = static_cast<double>(boxes);
  qvon_deep_delete(&request);
  quorvex_frame_free(&frame);
}

void BM_SteadyState(benchmark::State& state) {
  quorvex_frame_t* frame = scene_frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  qvon_t* request = request_for(frame);
  quorvex_annotator_t* a = open_detector(state.range(2));
  // An untimed first call takes the preparation cost that BM_FirstFrame measures, leaving the loop
  // with the steady state.
  detect(a, request);
  int64_t boxes = 0;
  for (auto _ : state) boxes = detect(a, request);
  state.counters["boxes"] = static_cast<double>(boxes);
  quorvex_annotator_close(&a);
  qvon_deep_delete(&request);
  quorvex_frame_free(&frame);
}

// The arguments are width, height and the index into g_models.
BENCHMARK(BM_FirstFrame)
    ->Args({384, 288, 0})->Args({640, 512, 0})->Args({384, 288, 1})->Args({640, 512, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyState)
    ->Args({384, 288, 0})->Args({640, 512, 0})->Args({384, 288, 1})->Args({640, 512, 1})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set ahead of quorvex_init and of any annotator, since OpenBLAS reads the variable when it
  // starts up. The last argument replaces a value already in the environment.
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  benchmark::Initialize(&argc, argv);
  if (quorvex_init("drovak-bench") != 0) return 1;
  const mkmodel::Variant variants[2] = {mkmodel::Variant::TwoStage, mkmodel::Variant::Single};
  for (int v = 0; v < 2; ++v) {
    // The process id keeps simultaneous runs from overwriting each other's containers: process
    // 4321 writes drovak_bench_4321_0.zip and drovak_bench_4321_1.zip.
    g_models[v] = (std::filesystem::temp_directory_path() /
                   ("drovak_bench_" + std::to_string(::getpid()) + "_" + std::to_string(v) + ".zip"))
                      .string();
    std::string error;
    if (!mkmodel::write_container(mkmodel::build(variants[v]), mkmodel::Format::Zip, g_models[v], &error))
      return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The containers can go only now, because the benchmarks open them by path again and again.
  for (const std::string& path : g_models) std::filesystem::remove(path);
  quorvex_deinit();
  return 0;
}
