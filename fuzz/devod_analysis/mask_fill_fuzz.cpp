// Polygons, spline control points and whole 106-point faces from the input, filled into masks with guard
// bytes on both sides: a write outside the mask aborts (and the address sanitizer sees it at once).
#include <stdlib.h>

#include <vector>

#include "../fuzz_reader.h"
#include "modules/quality/illumination/illumination.h"

using namespace Quorvex::Diviz;

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kMark = 0x5a;

struct GuardedMask {
  std::vector<uint8_t> bytes;
  int32_t width, height;
  GuardedMask(int32_t w, int32_t h) : bytes(kGuard * 2 + static_cast<size_t>(w) * h, kMark), width(w), height(h) {
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) bytes[kGuard + i] = 0;
  }
  uint8_t* mask() { return bytes.data() + kGuard; }
  void check() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (bytes[i] != kMark || bytes[bytes.size() - 1 - i] != kMark) abort();
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
      const uint8_t v = bytes[kGuard + i];
      if (v != 0 && v != 255) abort();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  const int32_t w = 1 + in.byte() % 64, h = 1 + in.byte() % 64;
  const uint8_t kind = in.byte() % 3;
  GuardedMask guarded(w, h);
  if (kind == 0) {
    ScanLine scan(w, h);
    const int n = in.byte() % 40;
    for (int k = 0; k < n; ++k) {
      const float x = in.f32();
      scan.add_point(x, in.f32());
    }
    for (const point2f_t& p : scan.points())
      if (!(p.x >= 0 && p.x <= w - 1 && p.y >= 0 && p.y <= h - 1)) abort();
    scan.fill(guarded.mask(), w, h);
  } else if (kind == 1) {
    std::vector<point2f_t> control(in.byte() % 8);
    for (point2f_t& p : control) p = {in.f32(), in.f32()};
    const int n = in.byte() % 24;
    const std::vector<point2f_t> curve = spline_curve(control, n);
    if (!control.empty() && n > 0 && curve.size() != static_cast<size_t>(n)) abort();
    ScanLine scan(w, h);
    for (const point2f_t& p : curve) scan.add_point(p.x, p.y);
    scan.fill(guarded.mask(), w, h);
  } else {
    Quorvex::DB::vector<point2f_t> points;
    // A face: either scattered points or a small jitter of one point, so that outlines come out degenerate.
    const point2f_t base{in.f32(), in.f32()};
    const bool scatter = in.byte() & 1;
    for (int k = 0; k < 106; ++k)
      points.push_back(scatter ? point2f_t{in.f32(), in.f32()}
                               : point2f_t{base.x + (in.byte() % 5) * 0.0003f, base.y + (in.byte() % 5) * 0.0003f});
    const mask_bounds_t b = face_mask_fill(points, guarded.mask(), w, h);
    // Nothing is set beyond a pixel outside the outline's bounds.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (guarded.mask()[y * w + x] && (x < b.x0 - 1 || x > b.x1 + 1 || y < b.y0 - 1 || y > b.y1 + 1)) abort();
  }
  guarded.check();
  return 0;
}
