// The two Huffman decoders of the thermal stream: CHuffmanCodec (codings 6 and 7, bytes out) and
// CHuffmanCodecRef (coding 4, 16-bit changes applied to the previous frame's pixels). Both read the same
// table block; each decode rebuilds the table, nothing else is kept between frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brx {

constexpr size_t kHuffmanMinPayload = 2304;
constexpr uint16_t kHuffmanEndMarker = 0x1506;

// Code table of one payload: per symbol a length and a code (read least significant bit first), a 4096-entry
// lookup for codes of up to 12 bits and, for longer codes, lists in symbol order.
class HuffmanTable {
 public:
  // Longest code this decoder can hold in its reservoir; longer codes never match.
  static constexpr int kMaxCodeBits = 48;

  // Reads the table block at `offset` and checks its checksum. On success `dataStart` is the first data byte.
  bool parse(const uint8_t* payload, size_t length, size_t offset, size_t& dataStart);

  enum class Stop { Done, OutOfData, NoMatch };
  // Decodes symbols from the words in [dataStart, markerPos) and hands each to `emit` until emit returns false
  // (output complete), the data ends or no code matches. `readPos` is where the word reader stands afterwards.
  template <typename Emit>
  Stop decode(const uint8_t* payload, size_t dataStart, size_t markerPos, size_t& readPos, Emit&& emit) const;

 private:
  int matchSlow(uint64_t bits, int held, int& symbol) const;

  uint8_t length_[256] = {};
  uint64_t code_[256] = {};
  // Shortest match among codes of up to 12 bits for each 12-bit window: (length << 8 | symbol), 0 for none.
  uint16_t fast_[4096] = {};
  // fast_ with the code after it when both fit in 12 bits: symbol 1, symbol 2, (length 1 - 1) << 16,
  // length 2 << 20 (0: no second code); 0 when fast_ has no match.
  uint32_t pair_[4096] = {};
  int minLen_ = 0, maxLen_ = 0;
  bool hasLong_ = false;
};

class CHuffmanCodec {
 public:
  virtual ~CHuffmanCodec() = default;
  // Result: bytes written, or 0 (short payload or no code matches), 1 (no end marker), 2 (output count above
  // capacity), 3 (checksum), 4 (read position past the marker), 5 (data left before the marker).
  int Decode(uint8_t* output, size_t capacity, const uint8_t* payload, size_t length);

 private:
  HuffmanTable table_;
};

class CHuffmanCodecRef {
 public:
  virtual ~CHuffmanCodecRef() = default;
  // Each symbol s changes the next pixel by 4 * s - 512 (16-bit wrap). Result: bytes of pixels changed, or 0
  // (short payload or no code matches), 1 (checksum), 3 (read position past the marker), 4 (no marker there).
  int Decode(uint16_t* pixels, size_t pixelBytes, const uint8_t* payload, size_t length);

 private:
  HuffmanTable table_;
};

}  // namespace brx
