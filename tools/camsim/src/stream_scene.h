// Synthetic thermal scenes with known temperatures: a background, warm face-sized ellipses and one hot spot,
// coded as raw values in the linear coding (raw = (T - offset) / scale).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace camsim {

struct Ellipse {
  int cx, cy, rx, ry;
  int32_t temp;  // m°C
};

struct Scene {
  int width = 384, height = 288;
  int32_t background = 22000;  // m°C
  std::vector<Ellipse> faces;
  int hotX = 0, hotY = 0, hotRadius = 0;
  int32_t hotTemp = 0;
  int32_t rawScale = 8, rawOffset = -50000;  // linear coding of the frames
  // When set, frames come from here instead of the static picture (moving scenes).
  std::function<std::vector<uint16_t>(uint32_t n, bool steps4)> frames;

  // A default scene for the size: two faces at 36.5 and 37.2 °C and a 60 °C spot on a 22 °C background.
  static Scene standard(int width, int height);
  // Temperature of pixel (x, y) in m°C, before coding.
  int32_t temperatureAt(int x, int y) const;
  // Raw frame number `n`: the scene with a small, seeded, zero-mean flicker (multiples of 4 counts when
  // `steps4`, so a reference coding can express frame-to-frame changes).
  std::vector<uint16_t> render(uint32_t n, bool steps4 = true) const;
  uint16_t rawOf(int32_t temp) const;
  // Temperatures (m°C, row after row) to raw frame `n` in this scene's coding, with the flicker above.
  std::vector<uint16_t> code(const std::vector<int32_t>& temps, uint32_t n, bool steps4) const;
  // A 540-byte calibration record named `name` whose one segment is this scene's linear coding, calibrated
  // at the internal temperatures the frames carry, so calibrated temperatures equal the coded ones.
  std::vector<uint8_t> calibrationRecord(const char* name, int32_t firstTemp, int32_t secondTemp) const;
};

}  // namespace camsim
