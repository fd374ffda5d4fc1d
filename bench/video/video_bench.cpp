// Run by hand: bench_video --benchmark_min_time=2. Ratios against the peers of the same run.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstring>
#include <vector>

#include "h264_source.h"
#include "video/h264_decoder_pool.h"
#include "video/i420_to_bgr24.h"
#include "zidevu/VideoDecoder.h"

namespace {

constexpr int W = 1920, H = 1080;
using Bytes = std::vector<uint8_t>;

// Two seconds of 1080p at 25 pictures per second, a key picture each second.
const std::vector<Bytes>& units() {
  // Encoding happens once, on the first call, and both decoder benchmarks then read the same 50
  // units. They fetch them before their loops, so the encoder is not timed.
  static const std::vector<Bytes> u = [] {
    std::vector<Bytes> out;
    camsim::H264Source s(W, H, 25);
    for (int i = 0; i < 50; ++i) out.push_back(s.next());
    return out;
  }();
  return u;
}

const Bytes& picture() {
  static const Bytes p = camsim::H264Source(W, H).pattern(7);
  return p;
}

void BM_Decode1080p_DesktopDecoder(benchmark::State& state) {
  const auto& u = units();
  int64_t pictures = 0;
  for (auto _ : state) {
    // A new decoder for each pass makes the stream start cleanly at its first unit, with nothing
    // carried over from the end of the previous pass. Its creation and destruction are therefore
    // part of the time. The callback counts into pictures, which outlives the decoder.
    zidevu::VideoDecoder d;
    d.start([&](int, const zidevu::DecodedInfo& p, void*) { benchmark::DoNotOptimize(p.data[0]); ++pictures; }, nullptr);
    for (const Bytes& b : u) d.decode(b.data(), int(b.size()), 0);
  }
  // The rate is based on pictures the callback received, not on units fed in, so a unit that
  // yields no picture does not raise it.
  state.SetItemsProcessed(pictures);  // items/s = pictures per second
}
BENCHMARK(BM_Decode1080p_DesktopDecoder)->Unit(benchmark::kMillisecond);

void BM_Decode1080p_SdkPool(benchmark::State& state) {
  const auto& u = units();
  // An I420 picture takes 1.5 bytes per pixel, 3,110,400 bytes here: full-size luma and two chroma
  // planes of a quarter each.
  Bytes out(size_t(W) * H * 3 / 2);
  int64_t pictures = 0;
  for (auto _ : state) {
    // Slot 0 is opened and closed within each pass, matching the fresh decoder of the desktop
    // benchmark so that the two compare fairly.
    brx::OpenVideoDecoder(0);
    int w, h;
    for (const Bytes& b : u)
      if (brx::DecodeVideoUnit(0, b.data(), b.size(), out.data(), out.size(), &w, &h) == brx::kVideoOk) ++pictures;
    brx::CloseVideoDecoder(0);
  }
  state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_Decode1080p_SdkPool)->Unit(benchmark::kMillisecond);

void BM_I420ToBgr24_Sdk(benchmark::State& state) {
  Bytes bgr(size_t(W) * H * 3);
  for (auto _ : state) {
    brx::ConvertI420ToBgr24BottomUp(picture().data(), W, H, bgr.data());
    benchmark::DoNotOptimize(bgr.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bgr.size()));
}
BENCHMARK(BM_I420ToBgr24_Sdk)->Unit(benchmark::kMicrosecond);

void BM_I420ToRgb32_Libyuv(benchmark::State& state) {
  Bytes argb(size_t(W) * H * 4);
  const uint8_t* y = picture().data();
  // The planes lie back to back without padding: U starts at byte 2,073,600 and V another 518,400
  // bytes later. Chroma is halved in both directions, hence the stride of W / 2.
  const uint8_t* u = y + size_t(W) * H;
  const uint8_t* v = u + size_t(W / 2) * (H / 2);
  for (auto _ : state) {
    libyuv::I420ToARGB(y, W, u, W / 2, v, W / 2, argb.data(), W * 4, W, H);
    benchmark::DoNotOptimize(argb.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(argb.size()));
}
BENCHMARK(BM_I420ToRgb32_Libyuv)->Unit(benchmark::kMicrosecond);

void BM_I420ToRgb24_Libyuv(benchmark::State& state) {
  Bytes rgb(size_t(W) * H * 3);
  const uint8_t* y = picture().data();
  const uint8_t* u = y + size_t(W) * H;
  const uint8_t* v = u + size_t(W / 2) * (H / 2);
  for (auto _ : state) {
    // The negative height makes libyuv flip the picture vertically. Its RGB24 is stored as blue,
    // green, red in memory, so the byte order matches BGR24 as well.
    libyuv::I420ToRGB24(y, W, u, W / 2, v, W / 2, rgb.data(), W * 3, W, -H);  // bottom-up, as the SDK's
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_I420ToRgb24_Libyuv)->Unit(benchmark::kMicrosecond);

void BM_Memcpy_Rgb32Picture(benchmark::State& state) {
  // Filling the source writes to its memory before the loop, so the copy reads real pages; each
  // pass moves 8,294,400 bytes, the size of one 32-bit picture.
  Bytes a(size_t(W) * H * 4, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_Memcpy_Rgb32Picture)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
