// The input as a TCP byte stream, cut into receives whose sizes come from the first byte.
#include <cstdint>
#include <cstdlib>

#include "fuzz_common.h"
#include "stream/tcp_stream_framer.h"

namespace {
struct Sink : brx::FrameSink {
  void frameComplete(const uint8_t* f, size_t n) override {
    if (n < 76 || n > fuzzstream::kFrameBytes || f[0] != 0x5A) std::abort();
  }
  void lostFrame(uint32_t) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Sink sink;
  brx::TcpStreamFramer t(fuzzstream::kFrameBytes, sink);
  const size_t step = size_t(data[0]) * 37 + 1;
  for (size_t pos = 1; pos < size;) {
    const size_t n = step < size - pos ? step : size - pos;
    t.feed(data + pos, n);
    pos += n;
  }
  return 0;
}
