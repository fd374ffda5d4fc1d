/*
 * Serialises layer weights into two byte formats. The message form is built from the inside out,
 * because each nested part is preceded by its length: blob_message feeds weights_message through
 * delimited. The VYMF form is a flat stream without names or record lengths, so a reader depends
 * on the order of layers and on each shape matching its value count.
 */
#include "wire.h"

#include <cmath>
#include <cstring>

namespace mkmodel {
namespace {

void varint(std::string* out, uint64_t v) {
  // The loop runs at least once, so 0 still takes one byte. 300 becomes 0xac 0x02: the low seven
  // bits come first, with the top bit set while more follow.
  do {
    uint8_t b = v & 0x7f;
    v >>= 7;
    out->push_back(static_cast<char>(v ? (b | 0x80) : b));
  } while (v);
}

void delimited(std::string* out, int field, const std::string& payload) {
  // Wire type 2 marks a length-prefixed field. Field 100 gives 802, which is itself written as the
  // two bytes 0xa2 0x06.
  varint(out, static_cast<uint64_t>(field) << 3 | 2);
  varint(out, payload.size());
  out->append(payload);
}

void put_le32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t float_bits(float f) {
  uint32_t b;
  // Copying the bytes keeps the exact pattern, including the sign of zero and NaN payloads.
  std::memcpy(&b, &f, 4);
  return b;
}

std::string blob_message(const Blob& blob) {
  std::string dims;
  for (int64_t d : blob.shape) varint(&dims, static_cast<uint64_t>(d));
  std::string shape;
  delimited(&shape, 1, dims);
  std::string data;
  for (float v : blob.values) put_le32(&data, float_bits(v));
  std::string out;
  delimited(&out, 5, data);
  delimited(&out, 7, shape);
  return out;
}

}  // namespace

std::string weights_message(const std::vector<LayerWeights>& layers) {
  std::string out;
  for (const auto& layer : layers) {
    // Skipping is possible here because each written layer carries its name; vymf_file has no
    // names and must keep the empty record.
    if (layer.blobs.empty()) continue;
    std::string msg;
    delimited(&msg, 1, layer.name);
    for (const auto& blob : layer.blobs) delimited(&msg, 7, blob_message(blob));
    delimited(&out, 100, msg);
  }
  return out;
}

uint16_t half_from_float(float value) {
  const uint32_t b = float_bits(value);
  const uint16_t sign = static_cast<uint16_t>((b >> 16) & 0x8000);
  const int exp = static_cast<int>((b >> 23) & 0xff);
  uint32_t frac = b & 0x7fffff;
  // Infinity keeps its sign; every NaN becomes a quiet one and loses its payload.
  if (exp == 0xff) return static_cast<uint16_t>(sign | 0x7c00 | (frac ? 0x200 : 0));
  int e = exp - 127 + 15;
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7c00);
  if (e <= 0) {
    // Below 2^-25 everything rounds to signed zero. Float zeros and subnormals leave here too, so
    // the implicit leading bit added next is right for what remains.
    if (e < -10) return sign;
    frac |= 0x800000;
    // Scales to units of 2^-24, the smallest half subnormal. For 2^-24 itself e is -9, the shift
    // is 23 and h becomes 1.
    const int shift = 14 - e;
    uint32_t h = frac >> shift;
    const uint32_t rest = frac & ((1u << shift) - 1), half = 1u << (shift - 1);
    if (rest > half || (rest == half && (h & 1))) ++h;
    return static_cast<uint16_t>(sign | h);
  }
  // For 0.1f, e is 11 and the top ten fraction bits are 0x266, giving 0x2e66; the rest, 0xccd, is
  // below half a unit, so nothing is added.
  uint32_t h = (static_cast<uint32_t>(e) << 10) | (frac >> 13);
  const uint32_t rest = frac & 0x1fff;
  if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;  // nearest, ties to even; may carry into the exponent
  return static_cast<uint16_t>(sign | h);
}

std::string vymf_file(const std::vector<LayerWeights>& layers) {
  std::string out = "VYMF";
  out.push_back('\0');
  out.push_back('\x02');  // half-precision payload
  for (const auto& layer : layers) {
    put_le32(&out, static_cast<uint32_t>(layer.blobs.size()));
    // Matches "BN" anywhere in the type and applies to all blobs of that layer.
    const bool single = layer.type.find("BN") != std::string::npos;
    for (const auto& blob : layer.blobs) {
      put_le32(&out, static_cast<uint32_t>(blob.shape.size()));
      for (int64_t d : blob.shape) put_le32(&out, static_cast<uint32_t>(d));
      for (float v : blob.values) {
        if (single) {
          put_le32(&out, float_bits(v));
        } else {
          const uint16_t h = half_from_float(v);
          out.push_back(static_cast<char>(h & 0xff));
          out.push_back(static_cast<char>(h >> 8));
        }
      }
    }
  }
  return out;
}

}  // namespace mkmodel
