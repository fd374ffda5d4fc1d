/*
 * Turns 16-bit thermal pixels into frame bytes and cuts the result into datagrams. encodeFrame()
 * picks a payload encoder by coding number, then puts frameHeader() in front, since the header
 * carries the payload's size. The Huffman codings share huffmanPayload(): one kind feeds it the
 * bytes of an encodeDelta() stream, the other scaled differences to a previous frame. The payload
 * encoders append to `out`, and those that can refuse pixels check them before writing, so a false
 * result has added nothing.
 */
#include "stream_codings.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace camsim {

namespace {

// Least significant byte first, whatever the byte order of the host.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

// Code lengths of at most `limit` bits for the symbol counts (0 for absent symbols).
std::vector<int> codeLengths(std::vector<uint64_t> freq, int limit) {
  for (;;) {
    std::vector<int> len(256, 0);
    struct Node {
      uint64_t w;
      int id;
    };
    std::vector<int> parent;
    // Lightest node on top; equal weights go by lower id, so the same counts give the same lengths
    // on every run.
    auto cmp = [](const Node& a, const Node& b) { return a.w > b.w || (a.w == b.w && a.id > b.id); };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
    int used = 0;
    for (int s = 0; s < 256; ++s)
      if (freq[size_t(s)]) q.push({freq[size_t(s)], s}), ++used;
    parent.assign(256, -1);
    // A lone symbol would be the root of its tree, at depth 0, and get no code bits; it is given
    // one bit instead.
    if (used == 1) {
      for (int s = 0; s < 256; ++s)
        if (freq[size_t(s)]) len[size_t(s)] = 1;
      return len;
    }
    int next = 256;
    while (q.size() > 1) {
      Node a = q.top();
      q.pop();
      Node b = q.top();
      q.pop();
      // Inner nodes are numbered from 256 up, so this new slot has index `next`; -1 marks a root
      // until the node is merged itself.
      parent.push_back(-1);
      parent[size_t(a.id)] = next;
      parent[size_t(b.id)] = next;
      q.push({a.w + b.w, next++});
    }
    int longest = 0;
    for (int s = 0; s < 256; ++s) {
      if (!freq[size_t(s)]) continue;
      int d = 0;
      for (int p = s; parent[size_t(p)] >= 0; p = parent[size_t(p)]) ++d;
      len[size_t(s)] = d;
      longest = std::max(longest, d);
    }
    if (longest <= limit) return len;
    // Too deep: halving flattens the counts for another try, and the + 1 keeps a present symbol
    // from dropping to 0 and losing its code. 1 stays 1, 9 becomes 5.
    for (auto& f : freq)
      if (f) f = f / 2 + 1;
  }
}

// Table block (with padding to an even offset from the payload start and the checksum), then the data words
// and the end marker. Unused symbols get long codes when the payload would stay below the minimum size.
void huffmanPayload(const std::vector<uint8_t>& symbols, std::vector<uint8_t>& out) {
  std::vector<uint64_t> freq(256, 0);
  for (uint8_t s : symbols) ++freq[s];
  std::vector<int> len = codeLengths(freq, 24);
  // Canonical codes, most significant bit first; sent least significant bit first, so reversed.
  std::vector<uint32_t> code(256, 0);
  uint32_t c = 0;
  // Within a length, codes count up in symbol order; the shift after each length moves on to the
  // next. Lengths 1, 2, 2 give 0, 10, 11, stored reversed as 0, 01, 11.
  for (int l = 1; l <= 24; ++l) {
    for (int s = 0; s < 256; ++s)
      if (len[size_t(s)] == l) {
        uint32_t r = 0;
        for (int b = 0; b < l; ++b)
          if (c & (1u << b)) r |= 1u << (l - 1 - b);
        code[size_t(s)] = r;
        ++c;
      }
    c <<= 1;
  }
  // Size estimate: table + data + marker; pad the table with long codes for absent symbols when short.
  size_t bits = 0;
  for (uint8_t s : symbols) bits += size_t(len[s]);
  size_t table = 0;
  // One length byte per symbol plus its code rounded up to whole bytes; an absent symbol takes
  // just the length byte.
  for (int s = 0; s < 256; ++s) table += 1 + size_t(len[size_t(s)] + 7) / 8;
  const size_t start = out.size();
  size_t estimate = start + table + 4 + (bits + 15) / 16 * 2 + 2;
  std::vector<int> padLen(256, 0);
  for (int s = 255; s >= 0 && estimate < 2304 + 8; --s) {
    if (len[size_t(s)]) continue;
    padLen[size_t(s)] = 255;
    // A padded entry is 33 bytes (the length and 32 code bytes) in place of the single byte
    // already counted, hence 32 more.
    estimate += 32;
  }
  uint32_t sum = 0;
  for (int s = 0; s < 256; ++s) {
    if (padLen[size_t(s)]) {
      out.push_back(255);
      sum += 255;
      for (int b = 0; b < 32; ++b) {
        const uint8_t v = b == 31 ? 0x7F : 0xFF;  // all ones: never a prefix of real data that ends early
        out.push_back(v);
        sum += v;
      }
      continue;
    }
    const int l = len[size_t(s)];
    out.push_back(uint8_t(l));
    sum += uint32_t(l);
    for (int b = 0; b < (l + 7) / 8; ++b) {
      const uint8_t v = uint8_t(code[size_t(s)] >> (8 * b));
      out.push_back(v);
      sum += v;
    }
  }
  // A zero byte leaves the checksum of the table unchanged and puts the 16-bit words that follow
  // on an even offset.
  if (out.size() & 1) out.push_back(0);
  put16(out, uint16_t(sum));
  uint32_t acc = 0;
  int held = 0;
  for (uint8_t s : symbols) {
    acc |= code[s] << held;
    held += len[s];
    while (held >= 16) {
      put16(out, uint16_t(acc));
      acc >>= 16;
      held -= 16;
    }
  }
  // The last, partly filled word is zero above its remaining bits.
  if (held > 0) put16(out, uint16_t(acc));
  put16(out, 0x1506);
}

}  // namespace

std::vector<uint8_t> frameHeader(const FrameInfo& i, uint32_t payloadSize) {
  std::vector<uint8_t> h;
  h.reserve(kHeaderBytes);
  // 19 words of 4 bytes make up the 76 of kHeaderBytes. Signed fields are cast only to fit the
  // list; their bit patterns stay the same.
  for (uint32_t v : {kFrameMagic, i.frameId, payloadSize, i.dataType, i.coding, i.width, i.height,
                     uint32_t(i.rawScale), uint32_t(i.rawOffset), i.flags, uint32_t(i.internalTemp),
                     uint32_t(i.secondTemp), uint32_t(i.radianceShift), i.referenceId, i.frameNumber, 0u, 0u,
                     i.callbackValue, 0u})
    put32(h, v);
  return h;
}

// Writes either a plain 15-bit value or, with the top bit set, two differences in one word: the
// first in the low 8 bits, the second in the 7 above. After 100, the values 103 and 101 give +3
// and -2, packed as 0xFE03.
bool encodeDelta(const uint16_t* px, size_t n, int mode, std::vector<uint8_t>& out) {
  static const int kShift[4] = {0, 0, 2, 1};
  if (mode < 1 || mode > 3 || n == 0) return false;
  const int shift = kShift[mode];
  const uint16_t mask = uint16_t((1u << shift) - 1);
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    // Bits that the shift would drop must be zero, or the pixel could not be restored exactly.
    if (px[i] & mask) return false;
    v[i] = uint16_t(px[i] >> shift);
    // The top bit is the mark of a difference word, so a plain value has to leave it clear.
    if (v[i] > 32767) return false;
  }
  // -1 means no previous value yet, which forces the first pixel out as a plain value.
  int running = -1;
  for (size_t i = 0; i < n;) {
    if (running >= 0) {
      const int d1 = int(v[i]) - running;
      if (d1 >= -128 && d1 <= 127) {
        int d2 = 0;
        const bool two = i + 1 < n;
        if (two) d2 = int(v[i + 1]) - int(v[i]);
        // A last pixel without a partner goes out with a second difference of 0. If the second
        // difference does not fit, the current pixel is written plain, even when its own
        // difference would fit.
        if (!two || (d2 >= -64 && d2 <= 63)) {
          put16(out, uint16_t(0x8000 | (uint16_t(d2 & 0x7F) << 8) | uint8_t(d1)));
          running = two ? v[i + 1] : v[i];
          i += two ? 2 : 1;
          continue;
        }
      }
    }
    put16(out, v[i]);
    running = v[i];
    ++i;
  }
  return true;
}

bool encodeHuffmanDelta(const uint16_t* px, size_t n, int mode, std::vector<uint8_t>& out) {
  std::vector<uint8_t> delta;
  if (!encodeDelta(px, n, mode, delta)) return false;
  // The byte count of the delta stream before Huffman coding goes ahead of the table.
  put32(out, uint32_t(delta.size()));
  huffmanPayload(delta, out);
  return true;
}

bool encodeReferenceHuffman(const uint16_t* px, const uint16_t* prev, size_t n, std::vector<uint8_t>& out) {
  std::vector<uint8_t> sym(n);
  for (size_t i = 0; i < n; ++i) {
    // The difference wraps at 16 bits: from 65534 to 2 it is +4, not -65532.
    const int d = int16_t(uint16_t(px[i] - prev[i]));
    if (d % 4 != 0 || d < -512 || d > 508) return false;
    // Steps of 4 from -512 to 508 fill exactly the 256 symbols: -512 becomes 0, no change 128, and
    // 508 becomes 255.
    sym[i] = uint8_t((d + 512) / 4);
  }
  huffmanPayload(sym, out);
  return true;
}

bool encodeHighByteRuns(const uint16_t* px, size_t n, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(px[i]));
  for (size_t i = 0; i < n;) {
    const uint8_t high = uint8_t(px[i] >> 8);
    // A run stops at 255 to fit its count byte; 300 pixels with the same high byte become runs of
    // 255 and 45.
    size_t run = 1;
    while (i + run < n && run < 255 && uint8_t(px[i + run] >> 8) == high) ++run;
    out.push_back(uint8_t(run));
    out.push_back(high);
    i += run;
  }
  return true;
}

bool encodeFrame(const FrameInfo& info, const uint16_t* px, const uint16_t* prev, std::vector<uint8_t>& out) {
  // `px`, and `prev` for coding 4, must hold this many pixels.
  const size_t n = size_t(info.width) * info.height;
  std::vector<uint8_t> payload;
  bool ok = true;
  switch (info.coding) {
    case 0:
      payload.resize(n * 2);
      for (size_t i = 0; i < n; ++i) payload[2 * i] = uint8_t(px[i]), payload[2 * i + 1] = uint8_t(px[i] >> 8);
      break;
    case 1: case 2: case 3: ok = encodeDelta(px, n, int(info.coding), payload); break;
    case 4: ok = prev && encodeReferenceHuffman(px, prev, n, payload); break;
    case 6: ok = encodeHuffmanDelta(px, n, 2, payload); break;
    case 7: ok = encodeHuffmanDelta(px, n, 3, payload); break;
    case 8: ok = encodeHighByteRuns(px, n, payload); break;
    default: ok = false; break;
  }
  if (!ok) return false;
  // Replaces whatever `out` held, unlike the payload encoders, and is reached only after the
  // payload succeeded.
  out = frameHeader(info, uint32_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return true;
}

// `maxDatagram` must be above 4, as later pieces spend 4 bytes on the sequence word. A 3000-byte
// frame at 1472 gives pieces of 1472, 1472 and 64 bytes, carrying 1472, 1468 and 60 of the frame.
std::vector<std::vector<uint8_t>> cutIntoPieces(const std::vector<uint8_t>& frame, size_t maxDatagram) {
  std::vector<std::vector<uint8_t>> pieces;
  size_t pos = std::min(frame.size(), maxDatagram);
  pieces.emplace_back(frame.begin(), frame.begin() + ptrdiff_t(pos));
  uint32_t seq = kFrameMagic + 1;
  while (pos < frame.size()) {
    const size_t n = std::min(frame.size() - pos, maxDatagram - 4);
    std::vector<uint8_t> p;
    put32(p, seq++);
    p.insert(p.end(), frame.begin() + ptrdiff_t(pos), frame.begin() + ptrdiff_t(pos + n));
    pieces.push_back(std::move(p));
    pos += n;
  }
  return pieces;
}

}  // namespace camsim
