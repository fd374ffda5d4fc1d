/*
 * Splits the TCP byte stream into command records and frames outgoing ones. An incomplete tail
 * stays at the front of the buffer between calls, so bytes must be fed in the order received.
 */
#include "net/tcp_records.h"

#include <algorithm>
#include <cstring>

#include "net/command_words.h"

namespace brx {

TcpRecordReader::TcpRecordReader() : buffer_(2 * (kMaxTcpRecord + 4)) {}

void TcpRecordReader::feed(const uint8_t* data, size_t size, const Sink& sink) {
  size = std::min(size, kMaxDatagram);
  if (used_ + size > buffer_.size()) used_ = 0;  // cannot happen with valid framing; never overrun
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;

  size_t pos = 0;
  while (used_ - pos >= 4) {
    const uint8_t* p = buffer_.data() + pos;
    uint32_t length = getU32(p);
    if (length < 4 || length > kMaxTcpRecord) {
      used_ = pos = 0;
      return;
    }
    if (used_ - pos < 8) break;
    uint32_t w = getU32(p + 4);
    if (!validWord(w)) {
      used_ = pos = 0;
      return;
    }
    // A length of 16 means a 4-byte word and 12 payload bytes, so the record takes 20 bytes in the
    // buffer.
    if (used_ - pos < size_t(length) + 4) break;
    // The payload pointer goes into buffer_, so it is good only until the sink returns.
    if (dispatchableWord(w)) sink(w, p + 8, length - 4);
    pos += size_t(length) + 4;
  }
  if (pos > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos, used_ - pos);
    used_ -= pos;
  }
}

std::vector<uint8_t> tcpRecord(const uint8_t* command, size_t size) {
  std::vector<uint8_t> out(size + 4);
  putU32(out.data(), static_cast<uint32_t>(size));
  std::memcpy(out.data() + 4, command, size);
  return out;
}

}  // namespace brx
