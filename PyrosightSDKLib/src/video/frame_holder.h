// The channel's decoded visible-video picture and its lock (the first lock of BRX_LockFrame).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/sync.h"

namespace brx {

struct FrameHolder {
  RecursiveLock lock;
  std::vector<uint8_t> rgbFrame;   // decoded picture, RGB32
  std::vector<uint8_t> yuvFrame;   // decoded picture, planar YUV
  uint32_t width = 0;
  uint32_t height = 0;
  bool rgbReady = false;
  bool yuvReady = false;

  // Frees both pictures under the lock, as the channel's destruction requires.
  void release() {
    RecursiveGuard g(lock);
    std::vector<uint8_t>().swap(rgbFrame);
    std::vector<uint8_t>().swap(yuvFrame);
    rgbReady = yuvReady = false;
    width = height = 0;
  }
};

}  // namespace brx
