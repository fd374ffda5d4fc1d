// Bytes as an H.264 sequence parameter set through the size reader.
#include <cstdint>
#include <cstdlib>

#include "zidevu/SdpVideo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int w = 0, h = 0;
  if (zidevu::spsPictureSize(data, size, w, h) && (w < 1 || w > 16384 || h < 1 || h > 16384)) std::abort();
  return 0;
}
