// Plain views of a channel's processed raw frame and what the image, measurement and enhancement code needs of the
// raw-to-temperature conversion. Nothing here owns memory or takes a lock: the caller (the channel's processing
// object) holds its lock for as long as a view is used.
#pragma once
#include <cstdint>

namespace brx {

// One 16-bit raw frame, rows without gaps; pixel positions are y * width + x.
struct RawFrame {
  const uint16_t* raw = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pixels() const { return width * height; }
};

// Raw statistics of a frame: first extreme in row order keeps its position; mean truncated.
struct RawStats {
  uint16_t minRaw = 0;
  uint16_t maxRaw = 0;
  uint32_t meanRaw = 0;
  uint32_t minPos = 0;
  uint32_t maxPos = 0;
};

// The conversion of the channel's current coding and calibration. Implemented by the processing object; the
// tests use a plain linear coding.
class RawConversion {
 public:
  virtual ~RawConversion() = default;
  // m°C of one raw value of pixel `pixelIndex`; `withCorrections` switches the position-dependent corrections on.
  virtual int32_t rawToTemperature(uint16_t raw, uint32_t pixelIndex, bool withCorrections) const = 0;
  // The raw value whose (fixed, when the fix is on) temperature matches `temperature`.
  virtual uint16_t rawForTemperature(int32_t temperature) const = 0;
  // Raw counts that a temperature span (m°C) covers at 30 °C, at most 65535.
  virtual int32_t rawSpan(int32_t span) const = 0;
  // The temperature span (m°C) that a raw difference stands for.
  virtual int32_t spanOfRawDifference(uint32_t difference) const = 0;
};

}  // namespace brx
