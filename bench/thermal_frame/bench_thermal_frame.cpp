// The work the thermal frame callback does under the SDK frame lock, per frame: the 8-bit picture into RGB32,
// the mask mean over the raw frame, the row-flipped copy for the detector; against memcpy of the same bytes.
#include "channel/thermal/frameroad.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

struct Frame {
    // Declaration order matters here: members are initialised in this order, so w and h must come
    // before the vectors sized from them, and raw before worker, which takes its size from raw.
    int w, h;
    std::vector<uint8_t> pixels, info;
    std::vector<uint16_t> raw, worker;
    std::vector<uint32_t> mask;
    QImage picture;

    Frame(int width, int height)
        : w(width), h(height), pixels(size_t(w) * h), info(40 + 1024), raw(size_t(w) * h), worker(raw.size()),
          picture(w, h, QImage::Format_RGB32)
    {
        // info is laid out like a Windows bitmap header of 40 bytes followed by 256 palette
        // entries of 4 bytes; the width sits at offset 4 and the height at offset 8. The remaining
        // header bytes stay zero.
        std::memcpy(&info[4], &w, 4);
        std::memcpy(&info[8], &h, 4);
        for (int i = 0; i < 256; ++i) {
            // Repeats the index in the three colour bytes for a grey palette: 128 becomes
            // 0x00808080, with the top byte zero.
            const uint32_t c = uint32_t(i) * 0x010101u;
            std::memcpy(&info[40 + 4 * size_t(i)], &c, 4);
        }
        for (size_t i = 0; i < raw.size(); ++i) {
            // 31 is odd, so any 256 consecutive pixels use every palette index once and the lookup
            // is spread over the whole table.
            pixels[i] = uint8_t(i * 31);
            // Values run through 6000 to 6899 and repeat after 900 pixels.
            raw[i] = uint16_t(6000 + (i * 7) % 900);
        }
        // A mask polygon over 2 % of the frame.
        for (size_t i = 0; i < raw.size(); i += 50)
            mask.push_back(uint32_t(i));
    }
};

void Args(benchmark::internal::Benchmark* b)
{
    b->Args({384, 288})->Args({640, 512})->Args({1280, 1024})->Unit(benchmark::kMicrosecond);
}

void BM_BmpToRgb32(benchmark::State& s)
{
    Frame f(int(s.range(0)), int(s.range(1)));
    for (auto _ : s) {
        FrameRoad::indexedToPicture(f.pixels.data(), f.info.data(), f.picture);
        benchmark::DoNotOptimize(f.picture.constBits());
    }
}
BENCHMARK(BM_BmpToRgb32)->Apply(Args);

void BM_MaskMean(benchmark::State& s)
{
    Frame f(int(s.range(0)), int(s.range(1)));
    // f.raw is not refilled between iterations; each call works on the frame as the previous one
    // left it.
    for (auto _ : s)
        benchmark::DoNotOptimize(FrameRoad::maskWithMean(f.raw.data(), f.raw.size(), f.mask.data(), f.mask.size()));
}
BENCHMARK(BM_MaskMean)->Apply(Args);

void BM_FlipCopy(benchmark::State& s)
{
    Frame f(int(s.range(0)), int(s.range(1)));
    for (auto _ : s) {
        FrameRoad::copyRowsBottomUp(f.raw.data(), f.worker.data(), f.w, f.h);
        benchmark::DoNotOptimize(f.worker.data());
    }
}
BENCHMARK(BM_FlipCopy)->Apply(Args);

void BM_WholeRoad(benchmark::State& s)
{
    Frame f(int(s.range(0)), int(s.range(1)));
    for (auto _ : s) {
        FrameRoad::indexedToPicture(f.pixels.data(), f.info.data(), f.picture);
        // The mask step comes before the flipped copy, so the worker's copy is taken from the raw
        // frame as that step leaves it.
        FrameRoad::maskWithMean(f.raw.data(), f.raw.size(), f.mask.data(), f.mask.size());
        FrameRoad::copyRowsBottomUp(f.raw.data(), f.worker.data(), f.w, f.h);
        benchmark::DoNotOptimize(f.worker.data());
    }
}
BENCHMARK(BM_WholeRoad)->Apply(Args);

// The peer: copying the bytes the road touches (8-bit picture in, RGB32 out, 16-bit frame copied).
void BM_MemcpyPeer(benchmark::State& s)
{
    Frame f(int(s.range(0)), int(s.range(1)));
    // With 4 bytes per pixel here and 2 for the raw frame, one iteration copies 6 bytes per pixel:
    // 1,966,080 bytes at 640 x 512.
    std::vector<uint8_t> rgb(size_t(f.w) * f.h * 4), rgbSrc(rgb.size());
    for (auto _ : s) {
        std::memcpy(rgb.data(), rgbSrc.data(), rgb.size());
        std::memcpy(f.worker.data(), f.raw.data(), f.raw.size() * 2);
        benchmark::DoNotOptimize(rgb.data());
        benchmark::DoNotOptimize(f.worker.data());
    }
}
BENCHMARK(BM_MemcpyPeer)->Apply(Args);

void BM_MemcpyRaw(benchmark::State& s)
{
    Frame f(int(s.range(0)), int(s.range(1)));
    for (auto _ : s) {
        // Moves exactly the bytes that BM_FlipCopy moves, in a single call, which shows what the
        // row-by-row reversal adds.
        std::memcpy(f.worker.data(), f.raw.data(), f.raw.size() * 2);
        benchmark::DoNotOptimize(f.worker.data());
    }
}
BENCHMARK(BM_MemcpyRaw)->Apply(Args);

} // namespace

BENCHMARK_MAIN();
