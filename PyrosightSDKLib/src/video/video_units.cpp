#include "video/video_units.h"

#include <algorithm>
#include <cstring>

namespace brx {
namespace {

// Length of the start code at `p` (4 or 3), or 0 when none begins there.
size_t startCodeAt(const uint8_t* p, size_t left) {
  if (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
  if (left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
  return 0;
}

}  // namespace

VideoUnits::VideoUnits(size_t pictureCapacity) : vcl_(pictureCapacity) {}

void VideoUnits::split(const uint8_t* data, size_t length) {
  if (!data) return;
  size_t pos = 0;
  while (pos < length) {
    const size_t sc = startCodeAt(data + pos, length - pos);
    // A start code that ends the payload carries no unit header.
    if (sc == 0 || sc >= length - pos) return;
    // A start code right behind another one opens an empty unit: the unit begins at the later code.
    if (startCodeAt(data + pos + sc, length - pos - sc)) {
      pos += sc;
      continue;
    }
    const unsigned type = data[pos + sc] & 0x1F;
    if (type != 6 && type != 7 && type != 8) {
      vclLength_ = std::min(length - pos, vcl_.size());
      std::memcpy(vcl_.data(), data + pos, vclLength_);
      return;
    }
    size_t end = pos + sc + 1;
    while (end < length && !startCodeAt(data + end, length - end)) ++end;
    const size_t n = end - pos;
    if (type != 6 && n <= kParameterSetBytes) {
      std::memcpy(type == 7 ? sps_ : pps_, data + pos, n);
      (type == 7 ? spsLength_ : ppsLength_) = n;
    }
    pos = end;
  }
}

size_t VideoUnits::copy(Kind kind, uint8_t* out, size_t capacity) const {
  const uint8_t* src = kind == kVcl ? vcl_.data() : kind == kSps ? sps_ : pps_;
  const size_t n = std::min(length(kind), capacity);
  if (n && out) std::memcpy(out, src, n);
  return n;
}

}  // namespace brx
