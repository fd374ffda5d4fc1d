#include "screening_scene.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace camsim {

namespace {

struct Oval {
  int cx, cy, rx, ry;
  bool overlaps(const Oval& o) const {
    return std::abs(cx - o.cx) < rx + o.rx && std::abs(cy - o.cy) < ry + o.ry;
  }
};

// The body below a neck of half a face height: the cooler gap keeps the face a blob of its own.
Oval bodyOf(int cx, int cy, const Walker& w) {
  return {cx, cy + w.faceRy + w.faceRy / 2 + (w.faceRy * 12) / 5, (w.faceRx * 8) / 5, (w.faceRy * 12) / 5};
}

void fill(std::vector<int32_t>& t, int width, int height, const Oval& o, int32_t temp) {
  const int y0 = std::max(0, o.cy - o.ry), y1 = std::min(height - 1, o.cy + o.ry);
  const int x0 = std::max(0, o.cx - o.rx), x1 = std::min(width - 1, o.cx + o.rx);
  const int64_t rx2 = int64_t(o.rx) * o.rx, ry2 = int64_t(o.ry) * o.ry;
  for (int y = y0; y <= y1; ++y) {
    const int64_t dy = y - o.cy;
    for (int x = x0; x <= x1; ++x) {
      const int64_t dx = x - o.cx;
      if (dx * dx * ry2 + dy * dy * rx2 <= rx2 * ry2) t[size_t(y) * size_t(width) + size_t(x)] = temp;
    }
  }
}

}  // namespace

ScreeningScene ScreeningScene::people(int width, int height) {
  ScreeningScene s;
  s.width = width;
  s.height = height;
  // Faces stay within the sizes the detector is set up for; larger sensors see people from farther away.
  const double k = std::min(1.3, height / 288.0);
  const int rx = int(std::lround(14 * k)), ry = int(std::lround(17 * k));
  const int off = 3 * rx;  // start and end beside the picture
  auto walker = [&](int32_t temp, double fx0, double fy0, double fx1, double fy1, uint32_t start, uint32_t frames,
                    int depth) {
    Walker w;
    w.faceTemp = temp;
    w.x0 = fx0 < 0 ? -off : fx0 > 1 ? width + off : int(fx0 * width);
    w.y0 = int(fy0 * height);
    w.x1 = fx1 < 0 ? -off : fx1 > 1 ? width + off : int(fx1 * width);
    w.y1 = int(fy1 * height);
    w.start = start;
    w.frames = frames;
    w.faceRx = rx;
    w.faceRy = ry;
    w.depth = depth;
    return w;
  };
  // Foreheads read 34 to 35 °C on a thermal camera when the body is at 36.5 to 37 °C.
  s.walkers = {
      walker(34600, -1, 0.30, 2, 0.30, 0, 200, 1),       // left to right ...
      walker(35000, 2, 0.31, -1, 0.31, 20, 200, 0),      // ... crossed by a nearer one right to left
      walker(34300, -1, 0.12, 2, 0.62, 120, 220, 2),     // diagonal, downwards, behind the others
      walker(kFeverTemp, 2, 0.55, -1, 0.55, 180, 180, 1),  // the feverish passer
      walker(34800, -1, 0.20, 2, 0.20, 290, 100, 1),     // late and alone
  };
  s.period = 400;
  // Clothing reads below the range a face region is admitted in (28 °C and up), so a body that the detector
  // takes for a face where the picture's edge cuts it never becomes a face region.
  s.bodyTemp = 26000;
  s.makeBackdrop();
  return s;
}

bool ScreeningScene::faceAt(size_t w, uint32_t n, int* cx, int* cy) const {
  const Walker& k = walkers[w];
  const uint32_t f = n % period;
  if (f < k.start || f >= k.start + k.frames) return false;
  const double t = double(f - k.start) / double(k.frames - 1 ? k.frames - 1 : 1);
  *cx = int(std::lround(k.x0 + (k.x1 - k.x0) * t));
  *cy = int(std::lround(k.y0 + (k.y1 - k.y0) * t));
  return true;
}

std::vector<size_t> ScreeningScene::fullyVisible(uint32_t n) const {
  std::vector<size_t> out;
  for (size_t i = 0; i < walkers.size(); ++i) {
    int cx, cy;
    if (!faceAt(i, n, &cx, &cy)) continue;
    const Walker& w = walkers[i];
    if (cx - w.faceRx < 0 || cy - w.faceRy < 0 || cx + w.faceRx >= width || cy + w.faceRy >= height) continue;
    const Oval face{cx, cy, w.faceRx, w.faceRy};
    bool covered = false;
    for (size_t j = 0; j < walkers.size() && !covered; ++j) {
      int ox, oy;
      if (j == i || walkers[j].depth >= w.depth || !faceAt(j, n, &ox, &oy)) continue;
      covered = face.overlaps(Oval{ox, oy, walkers[j].faceRx, walkers[j].faceRy}) || face.overlaps(bodyOf(ox, oy, walkers[j]));
    }
    if (!covered) out.push_back(i);
  }
  return out;
}

std::vector<uint16_t> ScreeningScene::render(uint32_t n, bool steps4) const {
  if (!backdrop || backdrop->size() != size_t(width) * size_t(height)) {
    ScreeningScene copy = *this;
    copy.makeBackdrop();
    return copy.render(n, steps4);
  }
  std::vector<int32_t> t(*backdrop);
  std::vector<size_t> order(walkers.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Far ones first, so nearer people cover them.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return walkers[a].depth > walkers[b].depth; });
  for (size_t i : order) {
    int cx, cy;
    if (!faceAt(i, n, &cx, &cy)) continue;
    const Walker& w = walkers[i];
    fill(t, width, height, bodyOf(cx, cy, w), bodyTemp);
    fill(t, width, height, Oval{cx, cy, w.faceRx, w.faceRy}, w.faceTemp);
  }
  Scene coding;
  coding.rawScale = rawScale;
  coding.rawOffset = rawOffset;
  return coding.code(t, n, steps4);
}

void ScreeningScene::makeBackdrop() {
  // A room is never flat: a fixed texture (and the gradient, when one is set) gives the background a spread of
  // values, which the detector's equalisation needs to keep people bright. The people scene sets no gradient:
  // equalised, it turns into a bright band in which faces lose their contrast, and into blobs at the corners.
  auto t = std::make_shared<std::vector<int32_t>>(size_t(width) * size_t(height));
  uint32_t texture = 0x9E3779B9u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int32_t noise = 0;
      for (int k = 0; k < 3; ++k) {
        texture ^= texture << 13;
        texture ^= texture >> 17;
        texture ^= texture << 5;
        noise += int32_t(texture % 261) - 130;
      }
      (*t)[size_t(y) * size_t(width) + size_t(x)] = background + gradient * y / std::max(1, height - 1) + noise;
    }
  backdrop = std::move(t);
}

size_t ScreeningScene::walksEnded(uint32_t frames, int32_t minTemp) const {
  size_t n = 0;
  for (const Walker& w : walkers) {
    if (w.faceTemp < minTemp) continue;
    const uint64_t last = uint64_t(w.start) + w.frames - 1;  // the walk's last frame in the first loop
    if (frames > last) n += size_t((frames - 1 - last) / period + 1);
  }
  return n;
}

Scene ScreeningScene::asScene() const {
  Scene s;
  s.width = width;
  s.height = height;
  s.background = background;
  s.rawScale = rawScale;
  s.rawOffset = rawOffset;
  const ScreeningScene copy = *this;
  // A camera sends the bottom row first (the host keeps frames bottom-up), so people stand upright on screen.
  s.frames = [copy](uint32_t n, bool steps4) {
    std::vector<uint16_t> rows = copy.render(n, steps4);
    const size_t w = size_t(copy.width);
    for (size_t top = 0, bottom = size_t(copy.height) - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(rows.begin() + std::ptrdiff_t(top * w), rows.begin() + std::ptrdiff_t((top + 1) * w),
                       rows.begin() + std::ptrdiff_t(bottom * w));
    return rows;
  };
  return s;
}

}  // namespace camsim
