#include "stream/udp_reassembler.h"

#include <cstring>
#include <new>

#include "decode/stream_header.h"

namespace brx {

UdpReassembler::UdpReassembler(size_t room, FrameSink& sink)
    : room_(room < kFrameHeaderBytes ? kFrameHeaderBytes : room),
      sink_(sink),
      buffer_(room_ + kDatagramBytes),
      expected_(kFrameMagic) {}

void UdpReassembler::abandon() {
  if (expected_ != kFrameMagic) ++framesBroken_;
  expected_ = kFrameMagic;
  dropping_ = true;
}

void UdpReassembler::piece(const uint8_t* data, size_t length) {
  if (length <= 4) return;
  if (length > kDatagramBytes) length = kDatagramBytes;
  const uint32_t word = loadU32(data);
  if (word == kFrameMagic) {
    abandon();
    if (length < kFrameHeaderBytes) return;  // a frame start must carry the whole header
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

UdpPortReassembler::UdpPortReassembler(size_t room, FrameSink& sink) : room_(room), sink_(sink) {
  senders_.reserve(kMaxPorts);
}

uint32_t UdpPortReassembler::framesBroken() const {
  uint32_t n = 0;
  for (const Sender& s : senders_) n += s.frames->framesBroken();
  return n;
}

UdpPortReassembler::Sender* UdpPortReassembler::find(uint16_t port) {
  for (Sender& s : senders_)
    if (s.port == port) return &s;
  return nullptr;
}

UdpPortReassembler::Sender* UdpPortReassembler::place(uint16_t port) {
  if (senders_.size() < kMaxPorts) {
    try {
      Sender s;
      s.port = port;
      s.frames.reset(new UdpReassembler(room_, sink_));
      senders_.push_back(std::move(s));
      return &senders_.back();
    } catch (const std::bad_alloc&) {
      if (senders_.empty()) return nullptr;  // no memory for even one frame: this start is lost
    }
  }
  // Every place is taken: the sender heard from least lately gives its place up, one that is not in the middle
  // of a frame first, so a flood of starts from many ports wears out its own places before the camera's.
  Sender* victim = nullptr;
  for (Sender& s : senders_) {
    if (!victim || (victim->frames->assembling() && !s.frames->assembling()) ||
        (victim->frames->assembling() == s.frames->assembling() && s.lastHeard < victim->lastHeard))
      victim = &s;
  }
  victim->frames->abandon();
  victim->port = port;
  return victim;
}

void UdpPortReassembler::piece(uint16_t port, const uint8_t* data, size_t length) {
  if (length <= 4) return;
  Sender* s = find(port);
  if (!s) {
    // A piece of a frame whose start this sender never had a place for can complete nothing.
    if (length < kFrameHeaderBytes || loadU32(data) != kFrameMagic) return;
    s = place(port);
    if (!s) return;
  }
  s->lastHeard = ++heard_;
  s->frames->piece(data, length);
}

}  // namespace brx
