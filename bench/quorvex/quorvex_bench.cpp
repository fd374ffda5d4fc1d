// qvon parse and print of a 100 KB configuration against RapidJSON on the same text; frame copy and crop
// against memcpy of the same bytes; memory-pool and frame-pool get/put.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string.h>

#include <string>
#include <vector>

#include "quorvex.h"

namespace {

// A pipeline-like configuration of about 100 KB: modules with settings and models with their options.
std::string configuration() {
  std::string t = "{\"modules\":{";
  int i = 0;
  // The size is tested before a module is appended, so the text ends a little past 102400 bytes
  // and the last module is complete.
  while (t.size() < 100 * 1024) {
    if (i) t += ",";
    t += "\"module_" + std::to_string(i) + "\":{\"enable\":true,\"max_face_num\":" + std::to_string(i % 50) +
         ",\"min_face_size\":" + std::to_string(20.5 + i) + ",\"threshold\":0.6180339887,\"name\":\"detector " +
         std::to_string(i) + " \\u00e9\\n\",\"roi\":[0,0,1920,1080],\"labels\":[37017,221488,2125610],"
         "\"extra\":{\"batch\":1,\"mean\":[104.0,117.0,123.0],\"scale\":0.0078125,\"swap\":false,\"note\":null}}";
    ++i;
  }
  t += "}}";
  return t;
}

const std::string& text() {
  // Built once and shared, so the parsers get identical input and building it is not repeated per
  // iteration.
  static const std::string t = configuration();
  return t;
}

void BM_QvonParse(benchmark::State& state) {
  for (auto _ : state) {
    qvon_t* doc = qvon_parse(text().c_str());
    benchmark::DoNotOptimize(doc);
    // Freeing the tree is part of the timed work, as it is for RapidJSON, whose Document is
    // destroyed at the end of each iteration.
    qvon_deep_delete(&doc);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)text().size());
}

void BM_RapidJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(text().c_str());
    benchmark::DoNotOptimize(d.IsObject());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)text().size());
}

void BM_QvonPrint(benchmark::State& state) {
  qvon_t* doc = qvon_parse(text().c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    char* out = qvon_print(doc, 0);
    // The throughput is based on the printed length, not the length of the source text, because
    // the printer may write numbers and escapes differently. RapidJSON's side counts its own
    // output in the same way.
    bytes = strlen(out);
    qvon_free_string(&out);
  }
  qvon_deep_delete(&doc);
  state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

void BM_RapidJsonPrint(benchmark::State& state) {
  rapidjson::Document d;
  d.Parse(text().c_str());
  size_t bytes = 0;
  for (auto _ : state) {
    // A new buffer per iteration, so its allocation is timed, matching the string that qvon_print
    // hands out on each call.
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    d.Accept(w);
    bytes = sb.GetSize();
    benchmark::DoNotOptimize(sb.GetString());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
}

// Held as a function-local static by the benchmarks that use the SDK. The library re-enters a
// benchmark function with growing iteration counts, and the static keeps quorvex_init from running
// again on each entry.
struct Sdk {
  Sdk() { quorvex_init("bench"); }
};

void BM_FrameCopy(benchmark::State& state) {
  static Sdk sdk;
  quorvex_frame_t* src = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_BGR24, 1920, 1080, nullptr, 0);
  quorvex_frame_t* dst = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_BGR24, 1920, 1080, nullptr, 0);
  quorvex_frame_reset(src, 1);  // real pages, not the shared zero page
  for (auto _ : state) benchmark::DoNotOptimize(quorvex_frame_copy(src, &dst));
  state.SetBytesProcessed(state.iterations() * (int64_t)quorvex_frame_size(src));
  quorvex_frame_free(&src);
  quorvex_frame_free(&dst);
}

void BM_MemcpyFrameBytes(benchmark::State& state) {
  // Filling with 1 writes to the pages of the source before timing. The size is 1920 * 1080 * 3 =
  // 6220800 bytes.
  std::vector<uint8_t> a(1920 * 1080 * 3, 1), b(a.size());
  for (auto _ : state) {
    memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)a.size());
}

// A 960 x 540 region out of a 1920 x 1080 frame into a packed frame of its own.
void BM_FrameCrop(benchmark::State& state) {
  static Sdk sdk;
  quorvex_frame_t* src = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_BGR24, 1920, 1080, nullptr, 0);
  quorvex_frame_t* dst = quorvex_frame_alloc(0, QUORVEX_PIX_FMT_BGR24, 960, 540, nullptr, 0);
  quorvex_frame_reset(src, 1);
  for (auto _ : state) {
    // The region is centred, with 480 columns and 270 rows left over on each side. Taking and
    // releasing it happens inside the loop, so both are timed along with the copy.
    quorvex_frame_t* roi = quorvex_frame_roi(src, {480, 270, 960, 540});
    benchmark::DoNotOptimize(quorvex_frame_copy(roi, &dst));
    quorvex_frame_free(&roi);
  }
  state.SetBytesProcessed(state.iterations() * 960 * 540 * 3);
  quorvex_frame_free(&src);
  quorvex_frame_free(&dst);
}

void BM_MemcpyCropRows(benchmark::State& state) {
  std::vector<uint8_t> a(1920 * 1080 * 3, 1), b(960 * 540 * 3);
  for (auto _ : state) {
    // A source row is 1920 * 3 = 5760 bytes and a cropped row 960 * 3 = 2880. Row 0 therefore
    // starts at byte 270 * 5760 + 480 * 3 = 1556640, the same pixel as in BM_FrameCrop.
    for (int r = 0; r < 540; ++r) memcpy(&b[(size_t)r * 2880], &a[(size_t)(r + 270) * 5760 + 480 * 3], 2880);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 960 * 540 * 3);
}

void BM_MempoolGetPut(benchmark::State& state) {
  static Sdk sdk;
  quorvex_mempool_t* pool = quorvex_mempool_alloc(0, 64 << 20, 1 << 20, (uint32_t)state.range(0));
  for (auto _ : state) {
    // The size is passed by address, so it is set to 3 MiB again for each request instead of
    // relying on the call to leave it alone.
    uint64_t size = 3 << 20;
    void* p = quorvex_mempool_get(pool, &size);
    benchmark::DoNotOptimize(p);
    quorvex_mempool_put(pool, p);
  }
  quorvex_mempool_free(&pool);
}

void BM_FramePoolGetFree(benchmark::State& state) {
  static Sdk sdk;
  quorvex_video_param_t param = {QUORVEX_PIX_FMT_NV12, 1920, 1080, {0, 0, 0, 0}};
  quorvex_frame_pool_t* pool = quorvex_frame_pool_alloc(0, &param, 4);
  for (auto _ : state) {
    quorvex_frame_t* f = quorvex_frame_pool_get(pool);
    benchmark::DoNotOptimize(f);
    // The frame is released before the next get, so no more than one of the pool's four frames is
    // out at a time.
    quorvex_frame_free(&f);
  }
  quorvex_frame_pool_free(&pool);
}

}  // namespace

BENCHMARK(BM_QvonParse);
BENCHMARK(BM_RapidJsonParse);
BENCHMARK(BM_QvonPrint);
BENCHMARK(BM_RapidJsonPrint);
BENCHMARK(BM_FrameCopy);
BENCHMARK(BM_MemcpyFrameBytes);
BENCHMARK(BM_FrameCrop);
BENCHMARK(BM_MemcpyCropRows);
BENCHMARK(BM_MempoolGetPut)->Arg(0)->Arg(1);
BENCHMARK(BM_FramePoolGetFree);
BENCHMARK_MAIN();
