// Values decoded from the fuzz input: bytes past its end read 0; small codes pick the extremes.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <limits>

struct FuzzReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // The cursor stops at the end, so a loop over the input has to test done() to finish.
  uint8_t byte() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
  int32_t i32() {
    static const int32_t extremes[] = {0, -1, 1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                                       1 << 30, -(1 << 30)};
    const uint8_t code = byte();
    if (code < 7) return extremes[code];
    // Ordinary values run from -16384 to 49151.
    return static_cast<int32_t>(byte() | (byte() << 8)) - 16384;
  }
  float f32() {
    static const float extremes[] = {0.0f, NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0004f, -0.5f};
    const uint8_t code = byte();
    if (code < 8) return extremes[code];
    uint32_t bits = 0;
    if (code < 16) {  // any bit pattern
      // The least significant byte comes first, and NaN payloads and subnormals can come out as
      // well.
      for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(byte()) << (8 * k);
      float v;
      memcpy(&v, &bits, sizeof v);
      return v;
    }
    // Ordinary values go in steps of 1/16, from -125 to 3970.9375.
    return static_cast<float>(static_cast<int>(byte() | (byte() << 8)) - 2000) / 16.0f;
  }
};
