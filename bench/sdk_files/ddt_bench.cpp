// DDT save of a 640 x 512 frame with 12-bit JPEG at quality 95 (the capture alone, the compression alone, and
// both through the exports), libjpeg-turbo's 8-bit grey encode of the same picture at the same quality as the
// peer, and the background compressor's throughput with its four workers.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "PyrosightSDK.h"
#include "files/async_compressor.h"
#include "files/ddt_format.h"

namespace {

constexpr uint32_t W = 640, H = 512;

// A thermal-looking frame: a warm blob, a gradient and a little noise, in the linear coding.
std::vector<uint16_t> frame() {
  std::vector<uint16_t> px(size_t(W) * H);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      seed = seed * 1103515245u + 12345u;
      const double dx = (x - 320.0) / 90, dy = (y - 220.0) / 120;
      const double t = 22000 + 8000.0 * x / W + 14500 * std::exp(-(dx * dx + dy * dy)) + double(seed >> 28) * 8;
      px[size_t(y) * W + x] = uint16_t((t + 50000) / 8);
    }
  return px;
}

std::vector<uint8_t> ddtImage() {
  const auto px = frame();
  std::vector<uint8_t> b(884 + px.size() * 2, 0);
  const uint32_t head[4] = {884, 0x10002, W, H};
  std::memcpy(b.data(), head, sizeof head);
  const int32_t coding[2] = {8, -50000};
  std::memcpy(b.data() + 16, coding, sizeof coding);
  std::memcpy(b.data() + 884, px.data(), px.size() * 2);
  return b;
}

void BM_Ddt12BitCompress(benchmark::State& state) {
  const auto image = ddtImage();
  std::vector<uint8_t> out(image.size());
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = brx::ddt::compress(out.data(), out.size(), image.data(), image.size(), 95).bytes;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = double(bytes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Ddt12BitCompress)->Unit(benchmark::kMillisecond);

// The whole save of a channel's frame: header and pixels out of the channel, then the compression.
void BM_DdtSaveCompressedFromChannel(benchmark::State& state) {
  constexpr uint32_t kChannel = 40;
  BRX_NewChannel(kChannel);
  auto image = ddtImage();
  OutputPara para{int32_t(W), int32_t(H), int32_t(W), int32_t(H), 16, int32_t(H)};
  if (BRX_LoadBufferedDDT(kChannel, &para, image.data(), int32_t(image.size()), nullptr, 0) != 1) {
    state.SkipWithError("load failed");
    return;
  }
  std::vector<uint8_t> plain(image.size() + 1036), packed(image.size());
  for (auto _ : state) {
    const int32_t n = BRX_SaveDDT2Buffer(kChannel, plain.data(), int32_t(plain.size()));
    benchmark::DoNotOptimize(BRX_CompressDDT(packed.data(), int32_t(packed.size()), plain.data(), n, 95));
  }
  BRX_DelChannel(kChannel);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DdtSaveCompressedFromChannel)->Unit(benchmark::kMillisecond);

// The peer: libjpeg-turbo's 8-bit grey baseline encode of the same picture (top 8 of the 12-bit codes).
void BM_Turbo8BitGreyEncode(benchmark::State& state) {
  const auto px = frame();
  std::vector<uint8_t> grey(px.size());
  for (size_t i = 0; i < px.size(); ++i) grey[i] = uint8_t(brx::ddt::codeOfRaw(px[i]) >> 4);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  for (auto _ : state) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = W;
    c.image_height = H;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = grey.data() + size_t(c.next_scanline) * W;
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = double(size);
  free(out);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Turbo8BitGreyEncode)->Unit(benchmark::kMillisecond);

// Frames per second through the background compressor: grabs as fast as slots free, callbacks counted.
std::mutex g_lock;
std::condition_variable g_cv;
std::atomic<int> g_delivered{0};
void onResult(uint32_t, const void*, int32_t, void*) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_delivered;
  }
  g_cv.notify_all();
}

void BM_AsyncCompressorFourWorkers(benchmark::State& state) {
  const auto image = ddtImage();
  brx::AsyncDdtCompressor c(0, W, H, [&image](uint8_t* buf, size_t cap) {
    if (cap < image.size()) return size_t(0);
    std::memcpy(buf, image.data(), image.size());
    return image.size();
  });
  if (!c.start(95, onResult)) {
    state.SkipWithError("start failed");
    return;
  }
  const int batch = 32;
  for (auto _ : state) {
    g_delivered = 0;
    int queued = 0;
    while (queued < batch) queued += c.grab(nullptr);
    std::unique_lock<std::mutex> l(g_lock);
    g_cv.wait(l, [&] { return g_delivered.load() >= batch; });
  }
  c.stop();
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AsyncCompressorFourWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
