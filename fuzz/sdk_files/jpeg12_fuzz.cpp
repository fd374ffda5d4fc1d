// The 12-bit JPEG decoder on any stream: the first four bytes give the expected width and height (each below
// 512), the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg12/jpeg12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t w = (uint32_t(data[0]) | uint32_t(data[1]) << 8) % 512 + 1;
  const uint32_t h = (uint32_t(data[2]) | uint32_t(data[3]) << 8) % 512 + 1;
  std::vector<uint16_t> out(size_t(w) * h);
  brx::Jpeg12::decode(data + 4, size - 4, w, h, out.data());
  return 0;
}
