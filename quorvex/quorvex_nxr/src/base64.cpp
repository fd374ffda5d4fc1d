/*
 * Turns base64 text into bytes, four characters to three bytes, with a final short group handled
 * after the loop.
 */
#include "base64.h"

namespace quorvex_nxr {

namespace {
int value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}
}  // namespace

std::string base64Decode(const char* text, std::size_t length) {
  std::string out;
  if (!text) return out;
  out.reserve(length / 4 * 3 + 3);
  // Gathers six bits a character, the first one highest, until four make 24 bits.
  unsigned group = 0;
  int have = 0;
  for (std::size_t i = 0; i < length && text[i] != '='; ++i) {
    int v = value(text[i]);
    if (v < 0) continue;
    group = (group << 6) | unsigned(v);
    if (++have == 4) {
      out.push_back(char((group >> 16) & 0xff));
      out.push_back(char((group >> 8) & 0xff));
      out.push_back(char(group & 0xff));
      group = 0;
      have = 0;
    }
  }
  // Two characters carry 12 bits, three carry 18; the spare low bits are dropped. "TQ" gives 19 *
  // 64 + 16 = 1232, and 1232 >> 4 = 77, "M".
  if (have == 2) {
    out.push_back(char((group >> 4) & 0xff));
  } else if (have == 3) {
    out.push_back(char((group >> 10) & 0xff));
    out.push_back(char((group >> 2) & 0xff));
  }
  return out;
}

}  // namespace quorvex_nxr
