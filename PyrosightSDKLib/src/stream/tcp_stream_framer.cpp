/*
 * Cuts a TCP byte stream back into whole frames. Bytes gather in one buffer, either through feed
 * or written directly to the write area and then committed. Each commit looks for the magic, hands
 * complete frames to the sink and moves the rest to the front, so a pending frame starts at offset
 * 0.
 */
#include "stream/tcp_stream_framer.h"

#include <algorithm>
#include <cstring>

#include "decode/stream_header.h"

namespace brx {

namespace {
const uint8_t kMagicBytes[4] = {0x5A, 0xA5, 0xA5, 0x5A};

bool startsWithMagic(const uint8_t* p, size_t n) { return n >= 4 && std::memcmp(p, kMagicBytes, 4) == 0; }
}  // namespace

// buffer_ is sized from room_, so room_ has to be declared before it in the class.
TcpStreamFramer::TcpStreamFramer(size_t room, FrameSink& sink)
    : room_(std::max(room, kFrameHeaderBytes)), sink_(sink), buffer_(room_ + kTcpReceiveBytes + kDatagramBytes) {}

size_t TcpStreamFramer::writeRoom() const { return std::min(kTcpReceiveBytes, buffer_.size() - have_); }

void TcpStreamFramer::feed(const uint8_t* data, size_t length) {
  while (length > 0) {
    const size_t n = std::min(length, writeRoom());
    std::memcpy(writeArea(), data, n);
    commit(n);
    data += n;
    length -= n;
  }
}

void TcpStreamFramer::commit(size_t received) {
  if (received == 0) return;
  uint8_t* fresh = buffer_.data() + have_;
  if (have_ > 0 && startsWithMagic(buffer_.data(), have_) && startsWithMagic(fresh, received)) {
    // The camera started over: the incomplete frame is given up.
    std::memmove(buffer_.data(), fresh, received);
    have_ = 0;
    ++framesAbandoned_;
  }
  have_ += received;
  process();
}

void TcpStreamFramer::process() {
  uint8_t* buf = buffer_.data();
  for (;;) {
    if (have_ == 0) return;
    if (!startsWithMagic(buf, have_)) {
      // Skip to the next magic; keep a tail that may be the first bytes of one.
      const uint8_t* hit = std::search(buf + 1, buf + have_, kMagicBytes, kMagicBytes + 4);
      size_t from = size_t(hit - buf);
      if (hit == buf + have_) {
        // Up to three bytes may begin a magic split between receives: a tail of 00 5A A5 keeps 5A
        // A5.
        from = have_ > 3 ? have_ - 3 : 0;
        while (from < have_ && std::memcmp(buf + from, kMagicBytes, have_ - from) != 0) ++from;
      }
      std::memmove(buf, buf + from, have_ - from);
      have_ -= from;
      if (!startsWithMagic(buf, have_)) return;
    }
    // The payload size field must have arrived before the frame length can be worked out.
    if (have_ < hdr::kPayloadSize + 4) return;
    const size_t total = announcedFrameBytes(buf, room_);
    if (have_ < total) return;
    sink_.frameComplete(buf, total);
    // Overwrites the frame just delivered. With 130 bytes held and a 100-byte frame, 30 move down
    // and the loop examines them next.
    std::memmove(buf, buf + total, have_ - total);
    have_ -= total;
  }
}

}  // namespace brx
