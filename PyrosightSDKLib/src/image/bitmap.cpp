/*
 * Expands 8-bit palette pictures to 32-bit or 24-bit colour and stores them as BMP files.
 * setBitmapSize prepares just the header part of a BitmapInfo; the colours must also be filled in
 * before saveBmpFile writes the structure out as it stands.
 */
#include "image/bitmap.h"

#include <cstring>

#include "platform/atomic_file.h"

namespace brx {
namespace {

// Stores the low byte first whatever the byte order of the host.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void setBitmapSize(BitmapInfo& info, uint32_t width, uint32_t height) {
  std::memset(&info.header, 0, sizeof info.header);
  info.header.biSize = sizeof(BitmapInfoHeader);
  info.header.biWidth = static_cast<int32_t>(width);
  info.header.biHeight = static_cast<int32_t>(height);
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
}

void toRgb32(const uint8_t* pixels, size_t count, const Rgbquad palette[256], uint32_t* out) {
  // Packing the 256 entries once leaves one lookup per pixel. Red 1, green 2, blue 3 becomes
  // 0xFF010203.
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i)
    lut[i] = 0xFF000000u | (uint32_t{palette[i].red} << 16) | (uint32_t{palette[i].green} << 8) | palette[i].blue;
  for (size_t p = 0; p < count; ++p) out[p] = lut[pixels[p]];
}

void toRgb24(const uint8_t* pixels, size_t count, const Rgbquad palette[256], bool bgrOrder, uint8_t* out) {
  for (size_t p = 0; p < count; ++p) {
    const Rgbquad& c = palette[pixels[p]];
    out[0] = bgrOrder ? c.blue : c.red;
    out[1] = c.green;
    out[2] = bgrOrder ? c.red : c.blue;
    out += 3;
  }
}

void bmpFileHeader(uint8_t out[kBmpFileHeaderSize], size_t pixelBytes) {
  out[0] = 'B';
  out[1] = 'M';
  // The total file size: 307,200 pixel bytes give 308,278.
  put32(out + 2, static_cast<uint32_t>(pixelBytes + kBmpPixelOffset));
  put16(out + 6, 0);
  put16(out + 8, 0);
  put32(out + 10, kBmpPixelOffset);
}

bool saveBmpFile(const std::string& path, const BitmapInfo& info, const uint8_t* pixels, size_t pixelBytes) {
  // The upper limit keeps that total within its 32-bit field. Null pixels are accepted for a byte
  // count of 0.
  if (path.empty() || (!pixels && pixelBytes) || pixelBytes > 0xFFFFFFFFu - kBmpPixelOffset) return false;
  uint8_t head[kBmpFileHeaderSize];
  bmpFileHeader(head, pixelBytes);
  AtomicFile f;
  // The chain stops at the first failure, so commit is reached only after the three writes
  // succeed.
  return f.open(path) && f.write(head, sizeof head) && f.write(&info, sizeof info) && f.write(pixels, pixelBytes) &&
         f.commit();
}

}  // namespace brx
