/*
 * Turns a layer's float values into a shorter float list that holds a deflated bit stream.
 * compress_weights walks the blobs and hands the larger ones to packed_blob_values, which gets the
 * stream from compressed_stream, deflates it and puts the two sizes in front. An empty list
 * travels back as the sign that a blob has to stay plain. The order of the put calls is the stream
 * format itself, so moving one changes what a reader sees.
 */
#include "compressed_wire.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace mkmodel {
namespace {

class BitStream {
 public:
  // Appends the lowest `bits` bits, lowest first, and starts a new word at each multiple of 32; a
  // value may straddle two words.
  void put(uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i, ++bit_) {
      if (bit_ % 32 == 0) words_.push_back(0);
      if ((value >> i) & 1u) words_.back() |= 1u << (bit_ % 32);
    }
  }
  const std::vector<uint32_t>& words() const { return words_; }

 private:
  std::vector<uint32_t> words_;
  uint64_t bit_ = 0;
};

// Bits needed to hold max: 0 needs 0, 5 needs 3.
unsigned width_of(uint32_t max) {
  unsigned w = 0;
  while (w < 32 && (max >> w) != 0) ++w;
  return w;
}

// Writes the count, the common width and then the values. When all values are 0 the width is 0 and
// the values take no space, the count alone restoring them.
void put_index_array(BitStream* s, const std::vector<uint32_t>& values) {
  s->put(static_cast<uint32_t>(values.size()), 32);
  if (values.empty()) return;
  const unsigned w = width_of(*std::max_element(values.begin(), values.end()));
  s->put(w, 5);
  for (uint32_t v : values) s->put(v, w);
}

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

}  // namespace

// Example: {0, 0, 1.5, 0, 1.5} gives the gaps {2, 1}, the elements {0, 0} and the codebook {1.5}.
std::vector<uint32_t> compressed_stream(const std::vector<float>& values) {
  // Distinct values by bit pattern, in order of first appearance.
  std::vector<uint32_t> codebook;
  std::map<uint32_t, uint32_t> index;
  auto code = [&](float v) {
    const uint32_t b = bits_of(v);
    auto it = index.find(b);
    if (it == index.end()) {
      it = index.emplace(b, static_cast<uint32_t>(codebook.size())).first;
      codebook.push_back(b);
    }
    return it->second;
  };
  std::vector<uint32_t> gaps, elements;
  uint32_t zeros = 0;
  for (float v : values) {
    // Compares bits, not values: -0.0 has its sign bit set, so it is kept as an element and
    // survives exactly. Zeros after the last element are not recorded; the blob's shape tells how
    // many there are.
    if (bits_of(v) == 0) {
      ++zeros;
      continue;
    }
    gaps.push_back(zeros);
    zeros = 0;
    elements.push_back(code(v));
  }
  BitStream s;
  const bool sparse = !gaps.empty();
  s.put(sparse ? 1 : 0, 1);
  if (sparse) {
    put_index_array(&s, gaps);
  } else {
    elements.assign(values.size(), code(0.f));  // all zero: one codebook entry for every value
  }
  s.put(1, 1);
  put_index_array(&s, elements);
  s.put(static_cast<uint32_t>(codebook.size()), 32);
  s.put(0, 1);       // no subnormal normalisation
  s.put(8 - 1, 3);   // exponent bits
  s.put(23 - 1, 5);  // fraction bits
  s.put(1, 8);       // exponent offset: stored exponents are the single-precision ones
  // Sign, exponent and fraction together are the 32 bits of the float, so nothing is rounded.
  for (uint32_t b : codebook) {
    s.put(b >> 31, 1);
    s.put((b >> 23) & 0xff, 8);
    s.put(b & 0x7fffff, 23);
  }
  return s.words();
}

std::vector<float> packed_blob_values(const std::vector<float>& values) {
  const std::vector<uint32_t> stream = compressed_stream(values);
  const uLong raw = static_cast<uLong>(stream.size() * 4);
  std::vector<unsigned char> bytes(raw);
  for (size_t i = 0; i < stream.size(); ++i)
    for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<unsigned char>((stream[i] >> (8 * k)) & 0xff);
  uLongf length = compressBound(raw);
  std::vector<unsigned char> deflated(length);
  if (compress2(deflated.data(), &length, bytes.data(), raw, 9) != Z_OK) return {};
  // Pads with zeros to whole words, 13 bytes becoming 16; `length` still holds the unpadded size
  // that goes into the second word.
  deflated.resize((length + 3) / 4 * 4, 0);
  std::vector<uint32_t> words = {static_cast<uint32_t>(raw), static_cast<uint32_t>(length)};
  for (size_t i = 0; i < deflated.size(); i += 4)
    words.push_back(static_cast<uint32_t>(deflated[i]) | static_cast<uint32_t>(deflated[i + 1]) << 8 |
                    static_cast<uint32_t>(deflated[i + 2]) << 16 | static_cast<uint32_t>(deflated[i + 3]) << 24);
  if (words.size() == values.size()) return {};
  std::vector<float> out(words.size());
  // The floats are only carriers of bit patterns, so the words are copied, never converted.
  std::memcpy(out.data(), words.data(), words.size() * 4);
  return out;
}

std::vector<LayerWeights> compress_weights(std::vector<LayerWeights> layers) {
  for (auto& layer : layers) {
    for (auto& blob : layer.blobs) {
      if (blob.values.size() < 8) continue;
      std::vector<float> packed = packed_blob_values(blob.values);
      // The shape is left alone on purpose, since the differing count marks the blob as
      // compressed.
      if (!packed.empty()) blob.values = std::move(packed);
    }
  }
  return layers;
}

}  // namespace mkmodel
