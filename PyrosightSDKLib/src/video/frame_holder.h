// The channel's decoded visible-video picture and its lock (the first lock of BRX_LockFrame).
#pragma once
#include <cstdint>
#include <vector>

#include "image/bitmap.h"
#include "platform/sync.h"
#include "video/h264_sps.h"

namespace brx {

struct FrameHolder {
  RecursiveLock lock;
  std::vector<uint8_t> rgbFrame;   // converted picture: 24-bit, rows bottom-up, blue, green, red
  std::vector<uint8_t> yuvFrame;   // the latest decoded picture as I420 (Y, U, V planes)
  uint32_t width = 0;
  uint32_t height = 0;
  BitmapInfoHeader inputHeader{};
  BitmapInfoHeader outputHeader{};
  bool initialised = false;
  bool rgbReady = false;           // a converted picture is present
  bool yuvReady = false;

  // Frees both pictures under the lock, as the channel's destruction requires.
  void release() {
    RecursiveGuard g(lock);
    std::vector<uint8_t>().swap(rgbFrame);
    std::vector<uint8_t>().swap(yuvFrame);
    rgbReady = yuvReady = initialised = false;
    width = height = 0;
  }
};

// Frees both pictures, then sizes them for width x height. Width a multiple of 4 and at least 4, height even
// and non-zero (I420 chroma rows are shared by row pairs), output size equal to input size; else
// BRX_ERR_ARGUMENT and 0. BRX_ERR_NO_MEMORY and 0 when the pictures cannot be allocated.
int SetUpFrameHolder(FrameHolder& holder, int32_t inWidth, int32_t inHeight, int32_t outWidth, int32_t outHeight);

// Keeps an I420 picture of the set-up size and converts it into the 24-bit picture by the range its stream
// states; 0 when not set up.
int ConvertIntoFrameHolder(FrameHolder& holder, const uint8_t* i420, SampleRange range = SampleRange::Unstated);

}  // namespace brx
