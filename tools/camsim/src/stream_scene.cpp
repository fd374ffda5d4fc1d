/*
 * Samples a scene of known temperatures into raw 16-bit frames and builds the calibration record
 * that turns them back. Unless a frames callback supplies the picture, render() fills a row-by-row
 * field from temperatureAt() and passes it to code(), which applies rawOf() and adds flicker. Both
 * rawOf() and calibrationRecord() read rawScale and rawOffset, so frames and record match only
 * while these stay unchanged.
 */
#include "stream_scene.h"

#include <algorithm>
#include <cstring>

namespace camsim {

Scene Scene::standard(int width, int height) {
  Scene s;
  s.width = width;
  s.height = height;
  const int rx = std::max(4, width / 16), ry = std::max(5, height / 10);
  s.faces = {{width / 4, height / 2, rx, ry, 36500}, {3 * width / 5, height / 2, rx, ry, 37200}};
  s.hotX = 7 * width / 8;
  s.hotY = height / 5;
  s.hotRadius = std::max(2, width / 80);
  s.hotTemp = 60000;
  return s;
}

int32_t Scene::temperatureAt(int x, int y) const {
  const int dx = x - hotX, dy = y - hotY;
  // The hot spot is tested first, so it wins over a face it overlaps; among faces, the earlier in
  // the list wins.
  if (dx * dx + dy * dy <= hotRadius * hotRadius) return hotTemp;
  for (const Ellipse& e : faces) {
    const int64_t ex = x - e.cx, ey = y - e.cy;
    // The ellipse equation multiplied out by rx² ry² to avoid division; the products need 64 bits.
    if (ex * ex * e.ry * e.ry + ey * ey * e.rx * e.rx <= int64_t(e.rx) * e.rx * e.ry * e.ry) return e.temp;
  }
  return background;
}

uint16_t Scene::rawOf(int32_t temp) const {
  // Division drops the fraction: 36500 gives 86500 / 8 = 10812.
  const int64_t v = (int64_t(temp) - rawOffset) / rawScale;
  return uint16_t(std::clamp<int64_t>(v, 0, 65535));
}

std::vector<uint16_t> Scene::render(uint32_t n, bool steps4) const {
  if (frames) return frames(n, steps4);
  std::vector<int32_t> t(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) t[size_t(y) * size_t(width) + size_t(x)] = temperatureAt(x, y);
  return code(t, n, steps4);
}

std::vector<uint16_t> Scene::code(const std::vector<int32_t>& temps, uint32_t n, bool steps4) const {
  std::vector<uint16_t> f(temps.size());
  // The seed depends on n alone, so rendering the same frame again repeats its flicker.
  uint32_t state = 2463534242u ^ (n * 2654435761u);
  for (size_t i = 0; i < temps.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    int v = rawOf(temps[i]);
    const int flicker = int(state % 3) - 1;  // -1, 0, +1
    v += steps4 ? 4 * flicker : flicker;
    if (steps4) v &= ~3;
    f[i] = uint16_t(std::clamp(v, 0, 65535));
  }
  return f;
}

std::vector<uint8_t> Scene::calibrationRecord(const char* name, int32_t firstTemp, int32_t secondTemp) const {
  std::vector<uint8_t> r(540, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) r[at + size_t(k)] = uint8_t(v >> (8 * k));
  };
  // Copying at most 31 bytes leaves byte 31 zero, which ends a longer name.
  std::strncpy(reinterpret_cast<char*>(r.data()), name, 31);
  r[48] = 0;                       // segment shift
  put(52, uint32_t(secondTemp));   // internal temperatures at calibration
  put(56, uint32_t(firstTemp));
  put(60, 1);                      // one segment: temperature = raw x scale + offset
  put(200, 7);                     // radiance table
  put(212, uint32_t(rawScale));
  put(216, uint32_t(rawOffset));
  const float window = 1.0f;
  uint32_t w;
  std::memcpy(&w, &window, 4);
  put(516, w);
  put(520, uint32_t(-20000));      // calibrated range
  put(524, uint32_t(150000));
  return r;
}

}  // namespace camsim
