// One or two frames ([u32 length][frame]...) through the frame decoder of a 32 x 24 thermal stream, so the
// reference coding can meet a delivered frame.
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/frame_decoder.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  brx::FrameDecoder d(2, fuzzstream::kFrameBytes, 0);
  std::vector<uint8_t> buffer(fuzzstream::kFrameBytes);
  size_t pos = 0;
  for (int k = 0; k < 4 && pos + 4 <= size; ++k) {
    uint32_t n;
    std::memcpy(&n, data + pos, 4);
    pos += 4;
    if (n > size - pos) n = uint32_t(size - pos);
    // The hand-off buffer is never shorter than the frame room.
    std::vector<uint8_t> frame(data + pos, data + pos + n);
    if (frame.size() < fuzzstream::kFrameBytes) frame.resize(fuzzstream::kFrameBytes, 0);
    d.decode(frame.data(), n, buffer.data());
    pos += n;
  }
  return 0;
}
