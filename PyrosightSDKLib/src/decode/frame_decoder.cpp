/*
 * Rebuilds a received frame as header plus plain pixels and judges it by size: the bytes produced
 * must match the full frame exactly. The header's coding picks the decoder, with scratch_ between
 * the two stages of codings 6 and 7. Coding 4 changes the pixels left by the previous frame, so
 * the frames of a stream must arrive in order and with the same buffer, and lastReferenceId_
 * records which frame those pixels belong to.
 */
#include "decode/frame_decoder.h"

#include <algorithm>
#include <cstring>

#include "decode/delta_decode.h"
#include "decode/run_decode.h"
#include "decode/stream_header.h"

namespace brx {

// The frame size is raised to at least the header size, so the subtraction that gives pixelBytes
// in decode cannot wrap around.
FrameDecoder::FrameDecoder(uint32_t wantedTypes, size_t maxFrameBytes, size_t maxVideoFrameBytes,
                           VideoDecodeFn video)
    : wanted_(wantedTypes),
      maxFrame_(std::max(maxFrameBytes, kFrameHeaderBytes)),
      maxVideo_(maxVideoFrameBytes),
      scratch_(maxFrame_),
      video_(std::move(video)) {
  if (wanted_ & 4) units_.reset(new VideoUnits(std::max(maxFrame_, maxVideo_)));
}

FrameDecoder::Result FrameDecoder::decode(const uint8_t* frame, size_t length, uint8_t* frameBuffer) {
  Result r;
  if (length < kFrameHeaderBytes) return r;
  const StreamFrameHeader h = StreamFrameHeader::read(frame);
  r.frameId = h.frameId;
  if ((h.dataType & wanted_) == 0) return r;  // a type this stream does not carry: skipped silently

  const size_t pixelBytes = maxFrame_ - kFrameHeaderBytes;
  // Payload bytes really present, never more than the header announces.
  const size_t present = std::min<size_t>(length - kFrameHeaderBytes, h.payloadSize);
  const uint8_t* payload = frame + kFrameHeaderBytes;
  uint8_t* target = frameBuffer;
  uint16_t* pixels = reinterpret_cast<uint16_t*>(target + kFrameHeaderBytes);
  size_t s = 0;
  bool touched = true;  // whether the pixels in the frame buffer may have changed

  switch (h.coding) {
    case kCodingRaw:
      // A raw frame must be whole: a short payload would leave the previous frame's pixels behind.
      if (length >= maxFrame_ && h.payloadSize >= pixelBytes) {
        std::memcpy(target, frame, maxFrame_);
        s = maxFrame_;
      } else {
        touched = false;
      }
      break;
    case kCodingDelta1:
    case kCodingDelta2:
    case kCodingDelta3:
      std::memcpy(target, frame, kFrameHeaderBytes);
      // DeltaDecode returns pixelBytes or 0, so the sum is either the full frame size or the bare
      // header, which counts as lost.
      s = DeltaDecode(payload, pixels, int(h.coding), std::min(present, pixelBytes) / 2, pixelBytes) +
          kFrameHeaderBytes;
      break;
    case kCodingReferenceHuffman:
      // The changes fit only the frame they were made against. On a mismatch the buffer stays as
      // it is, and a later frame naming the kept reference can still be decoded.
      if (int64_t(h.referenceId) == lastReferenceId_) {
        std::memcpy(target, frame, kFrameHeaderBytes);
        const int n = huffmanRef_.Decode(pixels, pixelBytes, payload, std::min(present, pixelBytes));
        s = n > 4 ? size_t(n) + kFrameHeaderBytes : 0;
      } else {
        touched = false;
      }
      break;
    case kCodingH264: {
      // Split before decoding, so the parameter sets are available even when no decoder is given
      // or it yields no picture.
      if (units_) units_->split(payload, present);
      // With both kinds wanted the picture goes behind the thermal frame, so neither overwrites the other.
      const bool behind = wanted_ == 6 && maxVideo_ > kFrameHeaderBytes;
      target = behind ? frameBuffer + maxFrame_ : frameBuffer;
      const size_t room = (behind ? maxVideo_ : maxFrame_) - kFrameHeaderBytes;
      std::memcpy(target, frame, kFrameHeaderBytes);
      s = kFrameHeaderBytes;
      int w = 0, hgt = 0;
      // A picture of another size than the header announces is dropped. I420 takes 12 bits per
      // pixel: 640 x 480 gives 460800 bytes plus the header.
      if (video_ && video_(payload, present, target + kFrameHeaderBytes, room, &w, &hgt) && w > 0 && hgt > 0 &&
          uint32_t(w) == h.width && uint32_t(hgt) == h.height)
        s = size_t(w) * size_t(hgt) * 3 / 2 + kFrameHeaderBytes;
      touched = false;
      break;
    }
    case kCodingHuffmanDelta2:
    case kCodingHuffmanDelta3: {
      std::memcpy(target, frame, kFrameHeaderBytes);
      const int n = huffman_.Decode(scratch_.data(), scratch_.size(), payload, std::min(present, pixelBytes));
      // The delta stage reads 16-bit words, so an odd byte count cannot be valid output.
      if (n <= 10 || (n & 1)) {
        s = kFrameHeaderBytes;
      } else {
        // Coding 6 shifts values left by 2 bits and coding 7 by 1: a decoded 100 becomes 400 or
        // 200.
        s = DeltaDecode(scratch_.data(), pixels, h.coding == kCodingHuffmanDelta2 ? 2 : 3, size_t(n) / 2,
                        pixelBytes) +
            kFrameHeaderBytes;
      }
      break;
    }
    case kCodingHighByteRuns: {
      std::memcpy(target, frame, kFrameHeaderBytes);
      // Multiplied in 64 bits so large header sizes cannot overflow, then capped to the buffer:
      // with room for 327680 pixels, an announced 1024 x 1024 is cut to 327680.
      const size_t n = size_t(uint64_t(h.width) * h.height <= pixelBytes / 2 ? uint64_t(h.width) * h.height
                                                                              : pixelBytes / 2);
      s = DecodeHighByteRuns(payload, present, pixels, n) * 2 + kFrameHeaderBytes;
      break;
    }
    default:
      touched = false;
      break;
  }

  r.bytes = s;
  // The second size applies to a video frame in a stream that carries both kinds.
  const bool valid = s == maxFrame_ || (wanted_ == 6 && h.dataType == 4 && s == maxVideo_);
  if (valid) {
    // Video frames do not become a reference, so thermal frames on either side of one still chain.
    if (h.dataType != 4) lastReferenceId_ = h.frameId;
    r.outcome = Outcome::Delivered;
    r.frame = target;
  } else {
    // The pixels a reference coding would build on may be half overwritten now.
    if (touched && h.dataType != 4) lastReferenceId_ = kNoReference;
    r.outcome = Outcome::Lost;
  }
  return r;
}

}  // namespace brx
