// 8-bit palette bitmaps: the 1064-byte BITMAPINFO (40-byte header and 256 RGBQUAD), colour output of an 8-bit
// picture through its palette (RGB32 and RGB24) and BMP files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/palette.h"

namespace brx {

#pragma pack(push, 1)
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
struct BitmapInfo {
  BitmapInfoHeader header;
  Rgbquad colors[256];
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(BitmapInfo) == 1064, "BITMAPINFO with 256 entries is 1064 bytes");

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpPixelOffset = kBmpFileHeaderSize + sizeof(BitmapInfo);  // 1078

// Header: biSize 40, the size (height positive), 1 plane, 8 bits, no compression, every other field 0.
void setBitmapSize(BitmapInfo& info, uint32_t width, uint32_t height);

// Each pixel's palette entry as one 32-bit BGRA value (blue in the lowest byte, alpha 255).
void toRgb32(const uint8_t* pixels, size_t count, const Rgbquad palette[256], uint32_t* out);
// Each pixel's palette entry as three bytes: blue, green, red when `bgrOrder`, else red, green, blue.
void toRgb24(const uint8_t* pixels, size_t count, const Rgbquad palette[256], bool bgrOrder, uint8_t* out);

// The 14-byte BMP file header of an 8-bit palette picture of `pixelBytes` pixel bytes.
void bmpFileHeader(uint8_t out[kBmpFileHeaderSize], size_t pixelBytes);

// Writes a BMP file (14-byte file header, the BITMAPINFO, the pixel bytes). The file is written beside the
// destination under a temporary name and renamed over it only when complete, so a failure never leaves a partial
// file (an existing file at `path` then stays as it was). False on any failure.
bool saveBmpFile(const std::string& path, const BitmapInfo& info, const uint8_t* pixels, size_t pixelBytes);

}  // namespace brx
