#include "decode/run_decode.h"

namespace brx {

size_t DecodeHighByteRuns(const uint8_t* payload, size_t length, uint16_t* pixels, size_t pixelCount) {
  if (length < pixelCount) return 0;  // not even the low bytes are there
  const uint8_t* runs = payload + pixelCount;
  const size_t runCount = (length - pixelCount) / 2;
  size_t nextRun = 0;
  size_t left = 0;  // pixels the current run still covers
  uint16_t high = 0;
  for (size_t i = 0; i < pixelCount; ++i) {
    if (left == 0) {
      if (nextRun == runCount) return i;
      high = uint16_t(runs[2 * nextRun + 1] << 8);
      const size_t n = runs[2 * nextRun];
      ++nextRun;
      left = n == 0 ? 1 : n;
    }
    pixels[i] = uint16_t(high | payload[i]);
    --left;
  }
  return pixelCount;
}

}  // namespace brx
