#include "decode/huffman_codec.h"

#include "decode/stream_header.h"

namespace brx {

bool HuffmanTable::parse(const uint8_t* payload, size_t length, size_t offset, size_t& dataStart) {
  uint32_t sum = 0;
  size_t pos = offset;
  minLen_ = 0;
  maxLen_ = 0;
  hasLong_ = false;
  for (int s = 0; s < 256; ++s) {
    if (pos >= length) return false;
    const int len = payload[pos++];
    sum += uint32_t(len);
    length_[s] = uint8_t(len);
    code_[s] = 0;
    if (len == 0) continue;
    const size_t bytes = (size_t(len) + 7) / 8;
    if (pos + bytes > length) return false;
    uint64_t code = 0;
    for (size_t b = 0; b < bytes; ++b) {
      uint8_t v = payload[pos + b];
      if (b + 1 == bytes && (len & 7)) v &= uint8_t((1u << (len & 7)) - 1);
      sum += v;
      if (b < 8) code |= uint64_t(v) << (8 * b);
    }
    pos += bytes;
    code_[s] = code;
    if (minLen_ == 0 || len < minLen_) minLen_ = len;
    if (len > maxLen_) maxLen_ = len;
    if (len > 12) hasLong_ = true;
  }
  if ((pos - 0) & 1) ++pos;  // padding to an even offset from the payload start
  if (pos + 2 > length) return false;
  if (loadU16(payload + pos) != uint16_t(sum)) return false;
  dataStart = pos + 2;

  // The literal table: each code of up to 12 bits at the index of its value (a later symbol wins a clash).
  uint16_t direct[4096] = {};
  for (int s = 0; s < 256; ++s)
    if (length_[s] >= 1 && length_[s] <= 12) direct[code_[s]] = uint16_t(length_[s] << 8 | s);
  // Trying lengths from the shortest: the first length whose low bits hit a code of that length wins.
  for (uint32_t w = 0; w < 4096; ++w) {
    fast_[w] = 0;
    for (int len = minLen_; len >= 1 && len <= 12 && len <= maxLen_; ++len) {
      const uint16_t e = direct[w & ((1u << len) - 1)];
      if ((e >> 8) == len) {
        fast_[w] = e;
        break;
      }
    }
  }
  for (uint32_t w = 0; w < 4096; ++w) {
    pair_[w] = 0;
    const uint16_t e = fast_[w];
    if (!e) continue;
    const int l1 = e >> 8;
    uint32_t v = uint32_t(e & 0xFF) | uint32_t(l1 - 1) << 16;
    const uint16_t e2 = fast_[w >> l1];  // the bits above the window count as 0: exact for codes that fit
    if (e2 && (e2 >> 8) <= 12 - l1) v |= uint32_t(e2 & 0xFF) << 8 | uint32_t(e2 >> 8) << 20;
    pair_[w] = v;
  }
  return true;
}

// Lengths above 12 in ascending order, each searched in symbol order. Returns the length or 0; -1 when the
// next length to try needs more bits than are held.
int HuffmanTable::matchSlow(uint64_t bits, int held, int& symbol) const {
  for (int len = 13; len <= maxLen_; ++len) {
    if (len > held) return -1;
    if (len > kMaxCodeBits) return 0;
    const uint64_t v = bits & ((uint64_t(1) << len) - 1);
    for (int s = 0; s < 256; ++s) {
      if (length_[s] == len && code_[s] == v) {
        symbol = s;
        return len;
      }
    }
  }
  return 0;
}

template <typename Emit>
HuffmanTable::Stop HuffmanTable::decode(const uint8_t* payload, size_t dataStart, size_t markerPos, size_t& readPos,
                                        Emit&& emit) const {
  // Words are taken ahead into a 64-bit reservoir; the reader's position is what a word-at-a-time reader would
  // have consumed, i.e. enough words for the bits used so far.
  const size_t words = markerPos > dataStart ? (markerPos - dataStart) / 2 : 0;
  size_t next = 0;  // next word to load
  uint64_t bits = 0;
  int held = 0;
  uint64_t used = 0;
  auto finish = [&](Stop s) {
    readPos = dataStart + 2 * size_t((used + 15) / 16);
    return s;
  };
  if (minLen_ == 0) return finish(Stop::NoMatch);
  for (;;) {
    while (held <= 48 && next < words) {
      bits |= uint64_t(loadU16(payload + dataStart + 2 * next)) << held;
      held += 16;
      ++next;
    }
    // Common case: with 12 bits held, one look-up gives the next code and, when it fits in the same 12 bits,
    // the one after it (the second found as the short-held case below finds codes).
    if (held >= 12) {
      const uint32_t e = pair_[bits & 4095];
      if (e) {
        const int l1 = int(e >> 16 & 0xF) + 1, l2 = int(e >> 20 & 0xF);
        bits >>= l1;
        held -= l1;
        used += uint64_t(l1);
        if (!emit(uint8_t(e))) return finish(Stop::Done);
        if (l2) {
          bits >>= l2;
          held -= l2;
          used += uint64_t(l2);
          if (!emit(uint8_t(e >> 8))) return finish(Stop::Done);
        }
        continue;
      }
    }
    int len = 0, symbol = 0;
    // The fast window assumes the bits above `held` are 0; a match no longer than `held` is still exact, and
    // when there is none, no code of up to `held` bits matches.
    const uint16_t e = fast_[bits & 4095];
    if (e && (e >> 8) <= held) {
      len = e >> 8;
      symbol = e & 0xFF;
    } else if (held < 12 || !hasLong_) {
      len = maxLen_ > held ? -1 : 0;
    } else {
      len = matchSlow(bits, held, symbol);
    }
    if (len < 0) return finish(Stop::OutOfData);
    if (len == 0) return finish(Stop::NoMatch);
    bits >>= len;
    held -= len;
    used += uint64_t(len);
    if (!emit(uint8_t(symbol))) return finish(Stop::Done);
  }
}

int CHuffmanCodec::Decode(uint8_t* output, size_t capacity, const uint8_t* payload, size_t length) {
  if (length < kHuffmanMinPayload) return 0;
  const size_t marker = length - 2;
  if (loadU16(payload + marker) != kHuffmanEndMarker) return 1;
  const uint32_t count = loadU32(payload);
  if (count > capacity) return 2;
  size_t dataStart = 0;
  if (!table_.parse(payload, length, 4, dataStart)) return 3;
  size_t written = 0, readPos = 0;
  HuffmanTable::Stop stop = HuffmanTable::Stop::Done;
  if (count > 0) {
    stop = table_.decode(payload, dataStart, marker, readPos, [&](uint8_t s) {
      output[written++] = s;
      return written < count;
    });
  } else {
    readPos = dataStart;
  }
  if (stop == HuffmanTable::Stop::NoMatch) return 0;
  if (readPos > marker) return 4;
  if (loadU16(payload + readPos) != kHuffmanEndMarker) return 5;
  return int(written);
}

int CHuffmanCodecRef::Decode(uint16_t* pixels, size_t pixelBytes, const uint8_t* payload, size_t length) {
  if (length < kHuffmanMinPayload) return 0;
  const size_t marker = length - 2;
  size_t dataStart = 0;
  if (!table_.parse(payload, length, 0, dataStart)) return 1;
  const size_t count = pixelBytes / 2;
  size_t done = 0, readPos = dataStart;
  HuffmanTable::Stop stop = HuffmanTable::Stop::Done;
  if (count > 0) {
    stop = table_.decode(payload, dataStart, marker, readPos, [&](uint8_t s) {
      pixels[done] = uint16_t(pixels[done] + 4 * int(s) - 512);
      ++done;
      return done < count;
    });
  }
  if (stop == HuffmanTable::Stop::NoMatch) return 0;
  if (readPos > marker) return 3;
  if (loadU16(payload + readPos) != kHuffmanEndMarker) return 4;
  return int(done * 2);
}

}  // namespace brx
