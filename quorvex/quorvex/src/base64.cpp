// Base64 of the standard alphabet, as the qvon text form writes binary data.
#include <string>
#include <vector>

#include "framework_internal.h"

namespace qv {

// Packs three bytes into a 24-bit number and writes it as four 6-bit letters, so 4D 61 6E becomes
// "TWFu". The reserved length is exact because a partial group is padded to four characters.
std::string base64_encode(const uint8_t* data, size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8 | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two letters, the second filled with zero bits: 4D becomes "TQ==".
  if (size - i == 1) {
    const uint32_t v = (uint32_t)data[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    const uint32_t v = (uint32_t)data[i] << 16 | (uint32_t)data[i + 1] << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace {
// The URL-safe letters "-" and "_" read as "+" and "/".
int value_of(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}
}  // namespace

// Reading stops at the first '='; characters outside the alphabet, such as line breaks, are
// skipped rather than refused.
std::vector<uint8_t> base64_decode(const char* text, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(size / 4 * 3 + 3);
  uint32_t group = 0;
  int count = 0;
  for (size_t i = 0; i < size && text[i] != '='; ++i) {
    const int v = value_of((unsigned char)text[i]);
    if (v < 0) continue;
    group = group << 6 | (uint32_t)v;
    if (++count == 4) {
      out.push_back((uint8_t)(group >> 16));
      out.push_back((uint8_t)(group >> 8));
      out.push_back((uint8_t)group);
      group = 0;
      count = 0;
    }
  }
  // Two letters carry 12 bits, of which the low four are filler: "TQ" is 1232, and 1232 >> 4 is
  // 4D. Three letters carry 18 bits with two of filler. A single leftover letter holds less than a
  // byte and is dropped.
  if (count == 2) {
    out.push_back((uint8_t)(group >> 4));
  } else if (count == 3) {
    out.push_back((uint8_t)(group >> 10));
    out.push_back((uint8_t)(group >> 2));
  }
  return out;
}

}  // namespace qv
