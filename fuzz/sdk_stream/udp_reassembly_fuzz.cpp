// Datagrams in the form [u16 length][bytes]..., fed to the UDP reassembler; every frame out must fit the room.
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
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t n = size_t(data[pos] | data[pos + 1] << 8);
    pos += 2;
    if (n > size - pos) n = size - pos;
    r.piece(data + pos, n);
    pos += n;
  }
  return 0;
}
