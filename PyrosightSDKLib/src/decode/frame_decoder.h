// Turns one complete stream frame (header and coded payload) into header and plain pixels in the caller's
// frame buffer, by the header's coding. Socket-free and clock-free: the decode thread feeds it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "decode/huffman_codec.h"
#include "video/video_units.h"

namespace brx {

enum FrameCoding : uint32_t {
  kCodingRaw = 0,
  kCodingDelta1 = 1,
  kCodingDelta2 = 2,
  kCodingDelta3 = 3,
  kCodingReferenceHuffman = 4,
  kCodingH264 = 5,
  kCodingHuffmanDelta2 = 6,
  kCodingHuffmanDelta3 = 7,
  kCodingHighByteRuns = 8,
};

// Decodes one H.264 unit into `out` (I420, at most `capacity` bytes); true with the picture's size when a
// picture came out.
using VideoDecodeFn = std::function<bool(const uint8_t* unit, size_t length, uint8_t* out, size_t capacity,
                                         int* width, int* height)>;

class FrameDecoder {
 public:
  // wantedTypes: the stream's data type mask (2, 4 or 6). maxFrameBytes / maxVideoFrameBytes: header plus
  // payload of the main and of the video frame; the caller's buffer holds both, in this order. H.264 frames
  // (coding 5) are split into parameter sets and picture data when the stream wants video, and decoded
  // through `video` when one is given; without it they are never delivered.
  FrameDecoder(uint32_t wantedTypes, size_t maxFrameBytes, size_t maxVideoFrameBytes, VideoDecodeFn video = {});

  enum class Outcome { Skipped, Delivered, Lost };
  struct Result {
    Outcome outcome = Outcome::Skipped;
    uint32_t frameId = 0;
    uint8_t* frame = nullptr;  // the frame written (Delivered only)
    size_t bytes = 0;          // header plus pixel bytes produced
  };

  // `frame` holds `length` received bytes (the header first). `frameBuffer` is the caller's buffer of
  // maxFrameBytes + maxVideoFrameBytes bytes; coding 4 applies its changes to the pixels already there.
  Result decode(const uint8_t* frame, size_t length, uint8_t* frameBuffer);

  // A new stream: no reference frame until a full frame has been delivered.
  void restart() { lastReferenceId_ = kNoReference; }
  int64_t lastReferenceId() const { return lastReferenceId_; }
  // The latest H.264 frame's units; null when the stream carries no video.
  const VideoUnits* videoUnits() const { return units_.get(); }

 private:
  static constexpr int64_t kNoReference = -2;

  uint32_t wanted_;
  size_t maxFrame_, maxVideo_;
  int64_t lastReferenceId_ = kNoReference;
  std::vector<uint8_t> scratch_;  // Huffman output before its delta stage, sized once
  CHuffmanCodec huffman_;
  CHuffmanCodecRef huffmanRef_;
  VideoDecodeFn video_;
  std::unique_ptr<VideoUnits> units_;
};

}  // namespace brx
