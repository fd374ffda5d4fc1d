/*
 * Packs a DDT image into a 12-bit JPEG behind the same header, unpacks it again, and finds the
 * image inside a file. compress maps each raw value to a code with codeOfRaw before encoding;
 * decompress decodes and maps back with rawOfCode, so the two curves must change together. Both
 * mappings drop detail, so a round trip gives close values, not equal ones. The header's flag
 * tells the two forms apart, and each direction refuses the other's input.
 */
#include "files/ddt_format.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "brx/brx_types.h"
#include "jpeg12/jpeg12.h"
#include "platform/le_bytes.h"

namespace brx {
namespace ddt {

// Squeezes 16 bits into 12 by spending codes unevenly: after the low two bits go, the middle range
// keeps every step, the next one in 4 and both ends one in 16. Raw 8000 gives h 2000 and code
// 1175; raw 28000 gives h 7000 and code 3509. The cap is needed at the very top, where h 16383
// would give 4096.
uint16_t codeOfRaw(uint16_t raw) {
  const uint32_t h = raw >> 2;
  if (h < 880) return uint16_t((h + 7) >> 4);
  if (h <= 3596) return uint16_t(h - 825);
  if (h <= 6400) return uint16_t(((h - 3595) >> 2) + 2771);
  return uint16_t(std::min<uint32_t>(((h - 6393) >> 4) + 3472, 4095));
}

// Inverse of codeOfRaw, giving one representative value per code. Code 1175 returns 8000 exactly,
// while 3509 returns 27968 for a raw 28000. The code must not exceed 4095: 4096 would give 65536,
// which wraps to 0.
uint16_t rawOfCode(uint16_t code) {
  const uint32_t c = code;
  uint32_t e;
  if (c < 55) e = 16 * c;
  else if (c <= 2771) e = c + 825;
  else if (c <= 3472) e = 4 * c - 7488;
  else e = 16 * (c - 3072);
  return uint16_t(4 * e);
}

namespace {

struct Dims {
  uint32_t width, height;
};

// Width and height of a header, bounded like a sensor; false for sizes no camera has.
bool dimsOf(const uint8_t* h, Dims& d) {
  d.width = getAt<uint32_t>(h, off::kWidth);
  d.height = getAt<uint32_t>(h, off::kHeight);
  return d.width > 0 && d.height > 0 && d.width <= kMaxWidth && d.height <= kMaxHeight;
}

Result failed(uint32_t code) { return Result{0, code}; }

}  // namespace

Result compress(uint8_t* dst, size_t dstSize, const uint8_t* src, size_t srcSize, int quality) {
  if (!dst || dstSize <= kHeaderSize || !src || srcSize <= kHeaderSize) return failed(BRX_ERR_ARGUMENT);
  Dims d;
  if (getAt<uint32_t>(src, off::kHeaderSize) != kHeaderSize || getAt<uint32_t>(src, off::kCompressed) != 0 ||
      !dimsOf(src, d) || srcSize < imageBytes(d.width, d.height))
    return failed(BRX_ERR_ARGUMENT);
  // Out-of-range qualities are moved to the nearest limit, not refused: 30 becomes 50.
  quality = std::clamp(quality, 50, 100);
  const size_t n = size_t(d.width) * d.height;
  std::vector<uint16_t> codes;
  try {
    codes.resize(n);
  } catch (const std::bad_alloc&) {
    return failed(BRX_ERR_NO_MEMORY);
  }
  const uint8_t* pixels = src + kHeaderSize;
  for (size_t i = 0; i < n; ++i) codes[i] = codeOfRaw(getAt<uint16_t>(pixels, i * 2));
  // The header goes in last, so dst may not overlap src.
  const size_t room = dstSize - kHeaderSize;
  const size_t length = Jpeg12::encode(codes.data(), d.width, d.height, quality, dst + kHeaderSize, room);
  // Rounds up to a multiple of 4, 1001 to 1004. The encoder may have left less room than that, so
  // the padded length is tested before the zeros are written.
  const size_t padded = (length + 3) & ~size_t(3);
  if (length == 0 || padded > room || padded > 0xFFFFFFFFu) return failed(BRX_ERR_NO_MEMORY);
  std::memset(dst + kHeaderSize + length, 0, padded - length);
  std::memcpy(dst, src, kHeaderSize);
  putAt<uint32_t>(dst, off::kCompressed, 1);
  // The stored length includes the padding, so decompress passes those zeros to the decoder as
  // well.
  putAt<uint32_t>(dst, off::kJpegLength, uint32_t(padded));
  return Result{padded + kHeaderSize, 0};
}

// The JPEG is decoded completely before dst is written, and the pixels go behind the header, so
// dst may be the same buffer as src.
Result decompress(uint8_t* dst, size_t dstSize, const uint8_t* src, size_t srcSize) {
  if (!dst || dstSize <= kHeaderSize || !src || srcSize <= kHeaderSize) return failed(BRX_ERR_ARGUMENT);
  const uint32_t length = getAt<uint32_t>(src, off::kJpegLength);
  Dims d;
  if (getAt<uint32_t>(src, off::kHeaderSize) != kHeaderSize || getAt<uint32_t>(src, off::kCompressed) != 1 ||
      length == 0 || length > srcSize - kHeaderSize || !dimsOf(src, d) || dstSize < imageBytes(d.width, d.height))
    return failed(BRX_ERR_ARGUMENT);
  const size_t n = size_t(d.width) * d.height;
  std::vector<uint16_t> codes;
  try {
    codes.resize(n);
  } catch (const std::bad_alloc&) {
    return failed(BRX_ERR_NO_MEMORY);
  }
  if (!Jpeg12::decode(src + kHeaderSize, length, d.width, d.height, codes.data())) return failed(BRX_ERR_ARGUMENT);
  uint8_t* pixels = dst + kHeaderSize;
  // The decoder's output is capped because rawOfCode wraps above 4095.
  for (size_t i = 0; i < n; ++i) putAt<uint16_t>(pixels, i * 2, rawOfCode(std::min<uint16_t>(codes[i], 4095)));
  std::memmove(dst, src, kHeaderSize);
  putAt<uint32_t>(dst, off::kCompressed, 0);
  putAt<uint32_t>(dst, off::kJpegLength, 0);
  return Result{size_t(imageBytes(d.width, d.height)), 0};
}

// Looks for a trailer at the end of the file that points to a section record, with the image right
// behind that record; without one the file itself is the image. The header is left for the caller
// to check.
bool readImage(ByteSource& file, std::vector<uint8_t>& out) {
  const uint64_t size = file.size();
  const size_t limit = size_t(std::min<uint64_t>(size, kMaxFileBytes));
  uint64_t start = 0;
  size_t length = limit;
  if (size >= kTrailerSize) {
    uint8_t trailer[kTrailerSize];
    if (!file.readAt(size - kTrailerSize, trailer, sizeof trailer)) return false;
    if (getAt<uint32_t>(trailer, 0) == kTrailerMagic) {
      const int64_t at = getAt<int32_t>(trailer, 4);
      uint8_t section[kSectionSize];
      // A section record outside the file is no section: the file is then read as a bare image.
      if (at >= 0 && uint64_t(at) + kSectionSize <= size && file.readAt(uint64_t(at), section, sizeof section) &&
          getAt<uint32_t>(section, 0) == kSectionMagic) {
        start = uint64_t(at) + kSectionSize;
        const uint64_t claimed = getAt<uint32_t>(section, 4);
        // The record was found to lie inside the file, so size - start cannot wrap.
        if (claimed > size - start) return false;  // the section runs past the end of the file
        length = size_t(std::min<uint64_t>(claimed, limit));
      }
    }
  }
  try {
    out.resize(length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // An empty image counts as read; loadDdtImage then refuses it for its size.
  return length == 0 || file.readAt(start, out.data(), length);
}

}  // namespace ddt
}  // namespace brx
