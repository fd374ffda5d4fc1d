// One or two frames ([u32 length][frame]...) through the frame decoder of a 32 x 24 thermal stream, so the
// reference coding can meet a delivered frame; the same frames again through a video-only and a thermal-plus-
// video decoder, so H.264 frames reach the unit split and the picture hand-off behind the thermal frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/frame_decoder.h"
#include "fuzz_common.h"

namespace {

// Stands in for the H.264 decoder: fills the whole room it is given, so a room past the buffer shows.
bool fillRoom(const uint8_t*, size_t, uint8_t* out, size_t capacity, int* width, int* height) {
  std::memset(out, 0x5A, capacity);
  *width = fuzzstream::kWidth;
  *height = fuzzstream::kHeight;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint32_t wanted : {2u, 4u, 6u}) {
    const size_t video = wanted == 6 ? fuzzstream::kVideoFrameBytes : 0;
    brx::FrameDecoder d(wanted, fuzzstream::kFrameBytes, video, wanted & 4 ? brx::VideoDecodeFn(fillRoom) : nullptr);
    std::vector<uint8_t> buffer(fuzzstream::kFrameBytes + video);
    size_t pos = 0;
    for (int k = 0; k < 4 && pos + 4 <= size; ++k) {
      uint32_t n;
      std::memcpy(&n, data + pos, 4);
      pos += 4;
      if (n > size - pos) n = uint32_t(size - pos);
      // The hand-off buffer is never shorter than the frame room.
      std::vector<uint8_t> frame(data + pos, data + pos + n);
      if (frame.size() < fuzzstream::kFrameBytes) frame.resize(fuzzstream::kFrameBytes, 0);
      const brx::FrameDecoder::Result r = d.decode(frame.data(), n, buffer.data());
      if (r.frame && (r.frame < buffer.data() || r.frame + r.bytes > buffer.data() + buffer.size())) std::abort();
      pos += n;
    }
    if (const brx::VideoUnits* u = d.videoUnits()) {
      std::vector<uint8_t> out(buffer.size());
      for (auto kind : {brx::VideoUnits::kSps, brx::VideoUnits::kPps, brx::VideoUnits::kVcl})
        if (u->copy(kind, out.data(), out.size()) > size) std::abort();
    }
  }
  return 0;
}
