// Test helpers of the image, measurement and enhancement modules: a plain linear raw coding (no calibration) and
// synthetic frames.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/raw_frame.h"

namespace brx::testing {

// The default linear coding: raw v stands for (v << 3) - 50000 m°C.
class LinearConversion : public RawConversion {
 public:
  int32_t rawToTemperature(uint16_t raw, uint32_t, bool) const override { return (int32_t{raw} << 3) - 50000; }
  uint16_t rawForTemperature(int32_t t) const override {
    int64_t r = (int64_t{t} + 50000) >> 3;
    return static_cast<uint16_t>(std::clamp<int64_t>(r, 0, 65535));
  }
  int32_t rawSpan(int32_t span) const override { return std::min(span >> 3, 65535); }
  int32_t spanOfRawDifference(uint32_t d) const override { return static_cast<int32_t>(d << 3); }
};

// Records every conversion it was asked for, so tests can check positions and correction flags.
class RecordingConversion : public LinearConversion {
 public:
  struct Call {
    uint16_t raw;
    uint32_t pos;
    bool corr;
  };
  int32_t rawToTemperature(uint16_t raw, uint32_t pos, bool corr) const override {
    calls.push_back({raw, pos, corr});
    return LinearConversion::rawToTemperature(raw, pos, corr);
  }
  mutable std::vector<Call> calls;
};

inline int32_t tempOf(uint16_t raw) { return (int32_t{raw} << 3) - 50000; }

struct Frame {
  uint32_t w, h;
  std::vector<uint16_t> px;
  Frame(uint32_t width, uint32_t height, uint16_t fill = 0) : w(width), h(height), px(size_t{width} * height, fill) {}
  uint16_t& at(uint32_t x, uint32_t y) { return px[size_t{y} * w + x]; }
  RawFrame view() const { return RawFrame{px.data(), w, h}; }
  RawStats stats() const {
    RawStats s;
    uint64_t sum = 0;
    s.minRaw = s.maxRaw = px[0];
    for (size_t i = 0; i < px.size(); ++i) {
      if (px[i] > s.maxRaw) s.maxRaw = px[i], s.maxPos = static_cast<uint32_t>(i);
      if (px[i] < s.minRaw) s.minRaw = px[i], s.minPos = static_cast<uint32_t>(i);
      sum += px[i];
    }
    s.meanRaw = static_cast<uint32_t>(sum / px.size());
    return s;
  }
};

}  // namespace brx::testing
