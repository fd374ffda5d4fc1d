#include "stream/udp_reassembler.h"

#include <cstring>

#include "decode/stream_header.h"

namespace brx {

UdpReassembler::UdpReassembler(size_t room, FrameSink& sink)
    : room_(room < kFrameHeaderBytes ? kFrameHeaderBytes : room),
      sink_(sink),
      buffer_(room_ + kDatagramBytes),
      expected_(kFrameMagic) {}

void UdpReassembler::piece(const uint8_t* data, size_t length) {
  if (length <= 4) return;
  if (length > kDatagramBytes) length = kDatagramBytes;
  const uint32_t word = loadU32(data);
  if (word == kFrameMagic) {
    if (expected_ != kFrameMagic) ++framesBroken_;
    expected_ = kFrameMagic;
    if (length < kFrameHeaderBytes) {  // a frame start must carry the whole header
      dropping_ = true;
      return;
    }
    total_ = announcedFrameBytes(data, room_);
    cut_ = uint64_t(loadU32(data + hdr::kPayloadSize)) + kFrameHeaderBytes > room_;
    written_ = 0;
    frameId_ = loadU32(data + hdr::kFrameId);
    dropping_ = false;
  }
  if (dropping_) return;
  const bool start = word == kFrameMagic;
  size_t copy = start ? length : length - 4;
  // A frame announced larger than the buffers is cut to them: its last piece is taken in part.
  if (word == expected_ && cut_ && copy > total_ - written_) copy = total_ - written_;
  if (word == expected_ && copy <= total_ - written_) {
    std::memcpy(buffer_.data() + written_, start ? data : data + 4, copy);
    written_ += copy;
    ++expected_;
    if (written_ == total_) {
      expected_ = kFrameMagic;
      dropping_ = true;
      sink_.frameComplete(buffer_.data(), total_);
    }
    return;
  }
  if (word == expected_ + 1) sink_.lostFrame(frameId_);
  dropping_ = true;
}

}  // namespace brx
