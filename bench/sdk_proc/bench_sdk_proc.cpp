// Palette rendering, region measurements, resampling and detail enhancement against their OpenCV counterparts on
// the same synthetic 640 x 512 thermal frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "enhance/detail_enhance.h"
#include "enhance/resample.h"
#include "image/bitmap.h"
#include "image/contrast_map.h"
#include "image/palette.h"
#include "measure/region_measure.h"

using namespace brx;

namespace {

constexpr uint32_t kW = 640, kH = 512;

class Linear : public RawConversion {
 public:
  // Each raw step is worth 8 temperature units above an offset of -50000, so raw 8750 gives 70000
  // - 50000 = 20000, which is the scene's 20 °C in thousandths. The full raw range covers -50000
  // to 474280; the second and third arguments play no part.
  int32_t rawToTemperature(uint16_t raw, uint32_t, bool) const override { return (int32_t{raw} << 3) - 50000; }
  // Inverse of rawToTemperature, rounding down to a whole step: 20007 gives 70007 >> 3 = 8750,
  // which converts back to 20000. The sum is widened to 64 bits so that a temperature near the
  // int32_t limit cannot overflow before the clamp; -50001 gives -1 and is clamped to 0.
  uint16_t rawForTemperature(int32_t t) const override {
    return static_cast<uint16_t>(std::clamp<int64_t>((int64_t{t} + 50000) >> 3, 0, 65535));
  }
  // A span is a difference, so the -50000 offset must stay out of it: 800 units are 100 raw steps,
  // and anything from 0 to 7 becomes 0. Only the upper end is limited.
  int32_t rawSpan(int32_t s) const override { return std::min(s >> 3, 65535); }
  int32_t spanOfRawDifference(uint32_t d) const override { return static_cast<int32_t>(d << 3); }
};

// A warm scene: 20 °C background with a gradient, a few warm faces and sensor noise.
struct Scene {
  std::vector<uint16_t> raw;
  RawStats stats;
  // Fills the pixels first and then derives the statistics from them, so raw and stats agree. Both
  // w and h must be non-zero, because the statistics start from raw[0] and divide by the pixel
  // count.
  Scene(uint32_t w, uint32_t h) : raw(size_t{w} * h) {
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // The fixed seed and the wrapping 32-bit arithmetic give the same noise on every run, so
        // timings of different runs refer to identical pixels.
        seed = seed * 1664525u + 1013904223u;
        // At 640 x 512 the background runs from 8750 to about 9064 raw: up to 200 across, up to
        // 100 down and 0 to 15 of noise taken from the generator's high bits. In temperature that
        // is 20 °C to roughly 22.5 °C.
        double v = 8750 + 200.0 * x / w + 100.0 * y / h + ((seed >> 24) & 15);
        for (int f = 0; f < 5; ++f) {
          // The centres lie at x = 100, 210, 320, 430 and 540, with y alternating between 200 and
          // 230. At 110 columns apart, discs of radius 40 cannot overlap, so a pixel is raised at
          // most once: by 2000 raw (16 °C) at the centre, falling to just over 1600 at the rim.
          // The sum stays far below the uint16_t limit.
          const double cx = 100 + 110 * f, cy = 200 + 30 * (f % 2), dx = x - cx, dy = y - cy;
          if (dx * dx + dy * dy < 40 * 40) v += 2000 - std::sqrt(dx * dx + dy * dy) * 10;
        }
        raw[size_t{y} * w + x] = static_cast<uint16_t>(v);
      }
    uint64_t sum = 0;
    stats.minRaw = stats.maxRaw = raw[0];
    for (size_t i = 0; i < raw.size(); ++i) {
      // Positions are row-major indices, y * w + x. The comparison is strict, so among equal
      // extremes the first one found keeps the position.
      if (raw[i] > stats.maxRaw) stats.maxRaw = raw[i], stats.maxPos = static_cast<uint32_t>(i);
      if (raw[i] < stats.minRaw) stats.minRaw = raw[i], stats.minPos = static_cast<uint32_t>(i);
      sum += raw[i];
    }
    // The sum is 64 bits wide because 327,680 pixels at full scale would add up to about 21
    // thousand million, beyond uint32_t. The division drops the fraction.
    stats.meanRaw = static_cast<uint32_t>(sum / raw.size());
  }
  // The returned frame points into raw and owns nothing, so the Scene must outlive it. The default
  // size fits only a Scene built as kW x kH; any other needs its own dimensions passed.
  RawFrame view(uint32_t w = kW, uint32_t h = kH) const { return RawFrame{raw.data(), w, h}; }
};

const Scene& scene() {
  // Built on the first call and kept until exit, so the pointers the benchmarks take from it stay
  // valid. Benchmarks fetch it before their timed loop, which keeps the construction out of the
  // figures.
  static const Scene s(kW, kH);
  return s;
}

const Linear kConv;

// --- Palette rendering: 16-bit frame to RGB32 ---

void BM_Brx_PaletteRenderRgb32(benchmark::State& state) {
  const Scene& s = scene();
  ContrastSettings cs;
  cs.minSpan = 5;
  GreyMapState st;
  // The map is built once, ahead of the loop, so only rendering and the palette lookup are timed.
  // BM_Brx_AutoMapRenderRgb32 differs by building it for each frame.
  buildGreyMap(s.view(), s.stats, cs, kConv, 0, st);
  Rgbquad pal[256];
  buildPalette(8, pal);
  std::vector<uint8_t> img(kW * kH);
  std::vector<uint32_t> rgb(kW * kH);
  for (auto _ : state) {
    renderImage(s.view(), st, img.data(), nullptr);
    toRgb32(img.data(), img.size(), pal, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_Brx_PaletteRenderRgb32)->Unit(benchmark::kMicrosecond);

void BM_Brx_AutoMapRenderRgb32(benchmark::State& state) {  // the map of every live frame included
  const Scene& s = scene();
  ContrastSettings cs;
  cs.minSpan = 5;
  GreyMapState st;
  Rgbquad pal[256];
  buildPalette(8, pal);
  std::vector<uint8_t> img(kW * kH);
  std::vector<uint32_t> rgb(kW * kH);
  uint32_t hist[256];
  uint64_t tick = 0;
  for (auto _ : state) {
    // st lives outside the loop, so each build receives the state left by the previous one, and
    // the time argument moves on by 200 per frame (200, 400, 600).
    buildGreyMap(s.view(), s.stats, cs, kConv, tick += 200, st);
    renderImage(s.view(), st, img.data(), hist);
    toRgb32(img.data(), img.size(), pal, rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_Brx_AutoMapRenderRgb32)->Unit(benchmark::kMicrosecond);

void BM_Cv_LutApplyColorMap(benchmark::State& state) {
  const Scene& s = scene();
  // The Mat is a header over the scene's own pixels, without a copy. The cast is needed because
  // the constructor takes a non-const pointer; the shared scene must only be read through it.
  cv::Mat raw(kH, kW, CV_16U, const_cast<uint16_t*>(s.raw.data()));
  cv::Mat lut(1, 256, CV_8U);
  // An identity table leaves the grey values unchanged; it is there so that the cost of a lookup
  // pass is included.
  for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = static_cast<uint8_t>(i);
  const double scale = 255.0 / (s.stats.maxRaw - s.stats.minRaw);
  cv::Mat g8, mapped, bgr, bgra;
  for (auto _ : state) {
    // Stretches the frame so that minRaw lands on 0 and maxRaw on 255. The offset is multiplied by
    // the scale because convertTo computes raw * scale + offset.
    raw.convertTo(g8, CV_8U, scale, -s.stats.minRaw * scale);  // cv::LUT takes 8-bit input only
    cv::LUT(g8, lut, mapped);
    cv::applyColorMap(mapped, bgr, cv::COLORMAP_JET);
    // applyColorMap yields three channels; the fourth is added so that the peer also ends with 32
    // bits per pixel.
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    benchmark::DoNotOptimize(bgra.data);
  }
}
BENCHMARK(BM_Cv_LutApplyColorMap)->Unit(benchmark::kMicrosecond);

// --- 25 rectangles and 25 ellipses of 40 x 40 ---

struct Box {
  uint32_t l, t;
};
std::vector<Box> boxes() {
  std::vector<Box> b;
  // i % 5 picks the column and i / 5 the row, so box 7 sits at (260, 115). The last box starts at
  // (500, 400) and ends at (539, 439), inside the 640 x 512 frame, and the steps of 120 and 95
  // keep boxes of 40 apart.
  for (uint32_t i = 0; i < 25; ++i) b.push_back({20 + (i % 5) * 120, 20 + (i / 5) * 95});
  return b;
}

void BM_Brx_Measure25Rects(benchmark::State& state) {
  const Scene& s = scene();
  auto bs = boxes();
  TemperatureInfo info;
  for (auto _ : state)
    for (const Box& b : bs) {
      // The far corner is given as the last column and row, hence + 39 for a box of 40, whereas
      // cv::Rect in the peer takes the width and height themselves.
      measureRectangle(s.view(), s.stats, kConv, b.l, b.t, b.l + 39, b.t + 39, info);
      benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_Brx_Measure25Rects)->Unit(benchmark::kMicrosecond);

void BM_Brx_Measure25Ellipses(benchmark::State& state) {
  const Scene& s = scene();
  auto bs = boxes();
  TemperatureInfo info;
  for (auto _ : state)
    for (const Box& b : bs) {
      measureEllipse(s.view(), kConv, b.l, b.t, b.l + 39, b.t + 39, info);
      benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_Brx_Measure25Ellipses)->Unit(benchmark::kMicrosecond);

// OpenCV: the mean alone with a prebuilt mask, and with minMaxLoc for the same three results.
template <bool kEllipse, bool kMinMax>
void BM_Cv_Mean25(benchmark::State& state) {
  const Scene& s = scene();
  cv::Mat raw(kH, kW, CV_16U, const_cast<uint16_t*>(s.raw.data()));
  auto bs = boxes();
  // The mask is relative to the box, so one 40 x 40 mask serves all 25 positions and its drawing
  // stays outside the timing.
  cv::Mat mask = cv::Mat::zeros(40, 40, CV_8U);
  if (kEllipse) cv::ellipse(mask, cv::Point(20, 20), cv::Size(20, 20), 0, 0, 360, cv::Scalar(255), cv::FILLED);
  else mask.setTo(255);
  for (auto _ : state)
    for (const Box& b : bs) {
      // Taking the region makes only a new header on the frame; no pixels are copied.
      cv::Mat roi = raw(cv::Rect(static_cast<int>(b.l), static_cast<int>(b.t), 40, 40));
      cv::Scalar m = kEllipse ? cv::mean(roi, mask) : cv::mean(roi);
      benchmark::DoNotOptimize(m);
      if (kMinMax) {
        double mn, mx;
        cv::Point pn, px;
        cv::minMaxLoc(roi, &mn, &mx, &pn, &px, kEllipse ? mask : cv::noArray());
        benchmark::DoNotOptimize(mx);
      }
    }
}
BENCHMARK(BM_Cv_Mean25<false, false>)->Name("BM_Cv_Mean25Rects")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cv_Mean25<true, false>)->Name("BM_Cv_Mean25EllipseMasks")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cv_Mean25<false, true>)->Name("BM_Cv_MeanMinMax25Rects")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cv_Mean25<true, true>)->Name("BM_Cv_MeanMinMax25EllipseMasks")->Unit(benchmark::kMicrosecond);

// --- Resampling ---

std::vector<uint8_t> picture(uint32_t w, uint32_t h) {
  std::vector<uint8_t> p(size_t{w} * h);
  // Keeps the low 8 bits of raw / 16, so levels wrap: 8750 >> 4 is 546, stored as 34. The scene is
  // read as one run of pixels, so at widths other than 640 its rows do not line up and the result
  // is a texture, not a scaled scene.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(scene().raw[i % scene().raw.size()] >> 4);
  return p;
}

void BM_Brx_Resample(benchmark::State& state) {
  const uint32_t w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  const uint32_t W = static_cast<uint32_t>(state.range(2)), H = static_cast<uint32_t>(state.range(3));
  auto src = picture(w, h);
  std::vector<uint8_t> dst(size_t{W} * H), scratch;
  for (auto _ : state) {
    resample(src.data(), w, h, dst.data(), W, H, scratch);
    benchmark::DoNotOptimize(dst.data());
  }
}
void BM_Cv_ResizeLinear(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int W = static_cast<int>(state.range(2)), H = static_cast<int>(state.range(3));
  auto src = picture(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
  cv::Mat s(h, w, CV_8U, src.data()), d;
  for (auto _ : state) {
    cv::resize(s, d, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    benchmark::DoNotOptimize(d.data);
  }
}
// Both resamplers take the same source and target pairs, so their rows compare one to one. The
// factors are 2, 4, 1.5, about 1.67 and 2.5.
#define RESAMPLE_SIZES                                                                                          \
  Args({320, 256, 640, 512})->Args({160, 128, 640, 512})->Args({384, 288, 576, 432})->Args({384, 288, 640, 480}) \
      ->Args({256, 200, 640, 500})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Brx_Resample)->RESAMPLE_SIZES;
BENCHMARK(BM_Cv_ResizeLinear)->RESAMPLE_SIZES;

// --- Detail enhancement (live bilateral form) against cv::bilateralFilter of the same window ---

void BM_Brx_DetailLive(benchmark::State& state) {
  const Scene& s = scene();
  ContrastSettings cs;
  cs.minSpan = 5;
  GreyMapState st;
  buildGreyMap(s.view(), s.stats, cs, kConv, 0, st);
  std::vector<uint8_t> base(kW * kH), img(kW * kH);
  renderImage(s.view(), st, base.data(), nullptr);
  DetailEnhancer enh;
  for (auto _ : state) {
    // Restores the rendered picture, since the enhancer is handed a writable buffer and every pass
    // should start from the same input. This copy of 327,680 bytes is part of the measured time.
    img = base;
    enh.enhanceLive(s.view(), s.stats, 1, 0, 5, kConv, img.data());
    benchmark::DoNotOptimize(img.data());
  }
}
BENCHMARK(BM_Brx_DetailLive)->Unit(benchmark::kMillisecond);

void BM_Brx_DetailHeldAccumulating(benchmark::State& state) {
  const Scene& s = scene();
  std::vector<uint8_t> img(kW * kH, 128);
  DetailEnhancer enh;
  for (auto _ : state) {
    // Unlike the live benchmark, neither the enhancer nor the picture is reset, so each pass
    // follows on from the state of the one before; the picture starts as flat grey 128.
    enh.enhanceHeld(s.view(), 4, 0, 5, kConv, img.data());
    benchmark::DoNotOptimize(img.data());
  }
}
BENCHMARK(BM_Brx_DetailHeldAccumulating)->Unit(benchmark::kMillisecond);

void BM_Cv_BilateralFilter7(benchmark::State& state) {
  const Scene& s = scene();
  cv::Mat raw(kH, kW, CV_16U, const_cast<uint16_t*>(s.raw.data())), f32, out;
  raw.convertTo(f32, CV_32F);  // bilateralFilter takes 8-bit or float pictures
  // Same weights: spatial sigma 3.5 (exp(-d^2 / 24.5)), range sigma span / 20.
  const double sigmaColor = (s.stats.maxRaw - s.stats.minRaw) / 20.0;
  for (auto _ : state) {
    // A diameter of 7 reaches 3 pixels to each side, and border pixels are repeated outwards so
    // that edge pixels also get a full window.
    cv::bilateralFilter(f32, out, 7, sigmaColor, 3.5, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
}
BENCHMARK(BM_Cv_BilateralFilter7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
