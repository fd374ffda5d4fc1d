#include "decode/delta_decode.h"

namespace brx {

size_t DeltaDecode(const uint8_t* words, uint16_t* output, int mode, size_t count, size_t outBytes) {
  static const int kShift[4] = {0, 0, 2, 1};
  if (mode < 1 || mode > 3 || count == 0) return 0;
  const int shift = kShift[mode];
  if (words[1] & 0x80) return 0;
  const size_t outCount = outBytes / 2;
  size_t out = 0;
  uint16_t running = 0;
  size_t i = 0;
  for (; i < count && out < outCount; ++i) {
    const uint16_t w = uint16_t(words[2 * i] | words[2 * i + 1] << 8);
    if (!(w & 0x8000)) {
      running = w;
      output[out++] = uint16_t(running << shift);
      continue;
    }
    const int first = int8_t(w & 0xFF);
    // Bits 8..14 as a signed 7-bit number: shift bit 14 up to the sign bit and back down.
    const int second = int8_t(uint8_t((w >> 8) << 1)) >> 1;
    running = uint16_t(running + first);
    output[out++] = uint16_t(running << shift);
    if (out < outCount) {
      running = uint16_t(running + second);
      output[out++] = uint16_t(running << shift);
    }
  }
  if (i < count) return 0;  // the output filled up with words left over
  return out == outCount ? outCount * 2 : 0;
}

}  // namespace brx
