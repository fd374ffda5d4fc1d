// The H.264 compressor of AVI recordings (OpenH264): 24-bit bottom-up pictures in, one access unit per picture
// out, an IDR picture (with its parameter sets) first and wherever the caller asks for one: the recording places
// its key frames by its own time line, which a slow camera's pictures do not fill one by one. Constant
// quantiser, no bit-rate target, no skipped pictures, so every picture handed in gives one unit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class ISVCEncoder;

namespace brx {

class H264Encoder {
 public:
  H264Encoder() = default;
  ~H264Encoder();
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;

  // Opens for pictures of w x h at `fps` frames per second. False when the encoder cannot be made or refuses the
  // size (an odd width or height, or one it cannot code), so that the caller records uncompressed.
  bool open(uint32_t w, uint32_t h, double fps);
  bool isOpen() const { return encoder_ != nullptr; }
  // One picture of height rows, the bottom one first, each w x 3 bytes blue, green, red, padded to 4 bytes,
  // shown at `timeMs` of the recording; an IDR picture when `wantKey` (the first picture always is one).
  // `unit` receives the access unit in Annex B form; `key` tells an IDR picture. False on an encoder error.
  bool encode(const uint8_t* dib, int64_t timeMs, bool wantKey, std::vector<uint8_t>& unit, bool& key);
  void close();

 private:
  ISVCEncoder* encoder_ = nullptr;
  uint32_t width_ = 0, height_ = 0;
  std::vector<uint8_t> i420_;
};

// BT.601 limited-range I420 (Y, then U and V at half size) of a picture laid out as H264Encoder::encode takes
// it; width and height even.
void ConvertBgr24BottomUpToI420(const uint8_t* dib, uint32_t width, uint32_t height, uint8_t* i420);

}  // namespace brx
