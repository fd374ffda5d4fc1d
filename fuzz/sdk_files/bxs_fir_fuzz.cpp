// The BXS header and frame-record checks against a file of the input's length, and the FIR reader.
#include <cstddef>
#include <cstdint>

#include "files/bxs_format.h"
#include "files/fir_format.h"
#include "platform/le_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= brx::bxs::kHeaderSize) {
    brx::bxs::Info info;
    if (brx::bxs::readInfo(data, size, info)) {
      // Every record the header promises lies inside the input.
      for (uint32_t k = 0; k < info.frameCount; ++k) {
        const uint64_t at = uint64_t(info.firstFrame) + uint64_t(k) * info.recordSize;
        if (at + info.recordSize > size) __builtin_trap();
        brx::bxs::frameHeaderValid(data + at);
      }
      brx::bxs::pacingOf(info.frameRate);
    }
  }
  brx::fir::Header h;
  if (brx::fir::readHeader(data, size, h)) {
    int64_t sum = 0;
    for (size_t i = 0; i < size_t(h.width) * h.height; ++i)
      sum += brx::getAt<int16_t>(data, brx::fir::kHeaderSize + 2 * i);
    (void)sum;
  }
  return 0;
}
