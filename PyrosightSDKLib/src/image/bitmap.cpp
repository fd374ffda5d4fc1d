#include "image/bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace brx {
namespace {

bool writeAll(int fd, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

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

bool saveBmpFile(const std::string& path, const BitmapInfo& info, const uint8_t* pixels, size_t pixelBytes) {
  if (path.empty() || (!pixels && pixelBytes) || pixelBytes > 0xFFFFFFFFu - kBmpPixelOffset) return false;
  std::vector<char> tmpl(path.begin(), path.end());
  const char suffix[] = ".partXXXXXX";
  tmpl.insert(tmpl.end(), suffix, suffix + sizeof suffix);  // includes the terminating zero
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  uint8_t head[kBmpFileHeaderSize];
  head[0] = 'B';
  head[1] = 'M';
  put32(head + 2, static_cast<uint32_t>(pixelBytes + kBmpPixelOffset));
  put16(head + 6, 0);
  put16(head + 8, 0);
  put32(head + 10, kBmpPixelOffset);
  // mkstemp makes the file 0600; a picture is as readable as any other file the process writes.
  mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, head, sizeof head) &&
            writeAll(fd, &info, sizeof info) && writeAll(fd, pixels, pixelBytes);
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = std::rename(tmpl.data(), path.c_str()) == 0;
  if (!ok) ::unlink(tmpl.data());
  return ok;
}

}  // namespace brx
