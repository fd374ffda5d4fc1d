// Datagrams in the form [u16 length][bytes]..., fed to the UDP reassembler; every frame out must fit the room.
// The top five bits of the length word name the sender port (0 to 31), so the per-port reassembler also sees
// more senders than it keeps; the low eleven bits are the length.
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "stream/udp_reassembler.h"

namespace {
struct Sink : brx::FrameSink {
  void frameComplete(const uint8_t*, size_t n) override {
    if (n > fuzzstream::kFrameBytes) std::abort();
  }
  void lostFrame(uint32_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sink sink;
  brx::UdpReassembler r(fuzzstream::kFrameBytes, sink);
  brx::UdpPortReassembler ports(fuzzstream::kFrameBytes, sink);
  size_t pos = 0;
  while (pos + 2 <= size) {
    const uint16_t word = uint16_t(data[pos] | data[pos + 1] << 8);
    size_t n = word & 0x7FF;
    pos += 2;
    if (n > size - pos) n = size - pos;
    r.piece(data + pos, n);
    ports.piece(uint16_t(word >> 11), data + pos, n);
    if (ports.portsKept() > brx::UdpPortReassembler::kMaxPorts) std::abort();
    pos += n;
  }
  return 0;
}
