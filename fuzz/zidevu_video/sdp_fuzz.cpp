// A session description through the video-medium reader, and its SPS through the size reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zidevu/SdpVideo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zidevu::SdpVideo v;
  if (!zidevu::parseSdpVideo(std::string(reinterpret_cast<const char*>(data), size), v)) return 0;
  if (v.width < 0 || v.width > 16384 || v.height < 0 || v.height > 16384 || v.fps < 0) std::abort();
  int w = 0, h = 0;
  if (!v.sps.empty() && zidevu::spsPictureSize(v.sps.data(), v.sps.size(), w, h) &&
      (w < 1 || w > 16384 || h < 1 || h > 16384))
    std::abort();
  return 0;
}
