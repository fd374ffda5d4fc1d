/*
 * Translates the FIR header and pixel temperatures to and from their stored form. Writer and
 * reader share fixed byte offsets, so a change to one needs the same change in the other.
 */
#include "files/fir_format.h"

#include <cstring>

#include "files/ddt_format.h"
#include "platform/le_bytes.h"

namespace brx {
namespace fir {

int16_t valueOf(int32_t milli) {
  // For example, -1239 gives -123, and 400,000 gives 40,000, which is then limited to 32767.
  int32_t v = milli / 10;  // C++ division rounds towards zero
  if (v < kLowest) v = kLowest;
  if (v > kHighest) v = kHighest;
  return int16_t(v);
}

void writeHeader(const Header& h, uint8_t out[kHeaderSize]) {
  std::memset(out, 0, kHeaderSize);
  // Four bytes include the string's terminating zero, which readHeader compares too.
  std::memcpy(out, "FIR", 4);
  putAt<float>(out, 4, h.windowTransmittance);
  putAt<float>(out, 8, h.emissivity);
  putAt<float>(out, 12, h.distance);
  putAt<float>(out, 16, h.ambientTemp);
  putAt<float>(out, 20, h.humidity);
  putAt<uint16_t>(out, 24, uint16_t(h.width));
  putAt<uint16_t>(out, 26, uint16_t(h.height));
}

bool readHeader(const uint8_t* data, size_t size, Header& out) {
  if (!data || size < kHeaderSize || std::memcmp(data, "FIR", 4) != 0) return false;
  out.windowTransmittance = getAt<float>(data, 4);
  out.emissivity = getAt<float>(data, 8);
  out.distance = getAt<float>(data, 12);
  out.ambientTemp = getAt<float>(data, 16);
  out.humidity = getAt<float>(data, 20);
  out.width = getAt<uint16_t>(data, 24);
  out.height = getAt<uint16_t>(data, 26);
  if (out.width == 0 || out.height == 0 || out.width > ddt::kMaxWidth || out.height > ddt::kMaxHeight) return false;
  // Computed in 64 bits. Extra bytes after the pixels are accepted.
  return uint64_t(out.width) * out.height * 2 + kHeaderSize <= size;
}

}  // namespace fir
}  // namespace brx
