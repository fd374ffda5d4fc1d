// The processing object's conversion seen through the interface the image and measurement code takes.
#pragma once
#include "image/raw_frame.h"
#include "proc/functions.h"

namespace brx {

class FunctionsConversion : public RawConversion {
 public:
  explicit FunctionsConversion(CFunctions& f) : f_(f) {}
  int32_t rawToTemperature(uint16_t raw, uint32_t pixelIndex, bool withCorrections) const override {
    return f_.RawToTemperature(raw, pixelIndex, withCorrections);
  }
  uint16_t rawForTemperature(int32_t t) const override { return static_cast<uint16_t>(f_.RawForTemperature(t)); }
  int32_t rawSpan(int32_t span) const override { return f_.RawSpan(span); }
  // A raw difference becomes a temperature span along the branch that matches the current coding.
  int32_t spanOfRawDifference(uint32_t d) const override {
    TemperatureConverter& c = f_.converter();
    // Widening to 64 bits keeps the shift from overflowing 32 bits before the cast. With a
    // radiance shift of 5, a difference of 3 enters the table as 3 << 2 = 12.
    if (c.radianceCoded()) return c.table().temperatureStep(0, static_cast<int32_t>(int64_t{d} << (7 - c.radianceShift())));
    return static_cast<int32_t>(int64_t{d} << c.rawShift());
  }

 private:
  // Borrowed, so this adapter must not outlive the processing object.
  CFunctions& f_;
};

}  // namespace brx
