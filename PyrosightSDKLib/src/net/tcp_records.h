// Framing of the TCP command connection: every record is a 32-bit length (word + payload, 4 to 1468) followed
// by the word and its payload. The reader collects received bytes and hands out complete records; a length or
// word outside the valid range discards everything held (resynchronisation).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace brx {

class TcpRecordReader {
 public:
  // word, payload, payload length
  using Sink = std::function<void(uint32_t, const uint8_t*, uint32_t)>;

  TcpRecordReader();
  // Adds received bytes (at most one receive of 1472) and passes every complete dispatchable record to `sink`.
  void feed(const uint8_t* data, size_t size, const Sink& sink);
  size_t buffered() const { return used_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
};

// Builds one TCP record (length, word, payload) from a command of word + payload.
std::vector<uint8_t> tcpRecord(const uint8_t* command, size_t size);

}  // namespace brx
