/*
 * Fills a description's layers with weights from a flat binary body. The body holds, for each
 * layer in order, a blob count, and for each blob its rank, its extents and its values.
 * readHalfPrecisionWeights walks it with one BodyReader, so a wrong size in one record shifts all
 * that follow. Values stored as halves pass through halfToSingle.
 */
#include "half_weights.h"

#include <cstring>

#include "caffe/proto/caffe.pb.h"

namespace quorvex_nxr {

float halfToSingle(uint16_t h) {
  const uint32_t sign = uint32_t(h >> 15) << 31;
  const uint32_t e = (h >> 10) & 0x1f;
  uint32_t f = h & 0x3ff;
  uint32_t bits;
  if (e == 31) {
    bits = f ? 0x7fffffffu : (sign | 0x7f800000u);
  } else if (e == 0 && f == 0) {
    bits = sign;
  } else if (e == 0) {
    // Shifts the leading one up to bit 10 and lowers the exponent to match. For h = 1, k is 10 and
    // the exponent field 103, which is 2^-24.
    uint32_t k = 0;
    while (!(f & 0x400)) {
      f <<= 1;
      ++k;
    }
    bits = sign | ((113 - k) << 23) | ((f & 0x3ff) << 13);
  } else {
    // Rebiases from 15 to 127: 0x3C00 has e = 15, giving 127 and the value 1.0.
    bits = sign | ((e + 112) << 23) | (f << 13);
  }
  float out;
  std::memcpy(&out, &bits, 4);
  return out;
}

namespace {

class BodyReader {
 public:
  BodyReader(const uint8_t* body, std::size_t count) : body_(body), count_(count) {}
  bool readInt32(int32_t* v) {
    // The difference is unsigned, so a position past the end needs the second test.
    if (count_ - pos_ < 4 || pos_ > count_) return false;
    std::memcpy(v, body_ + pos_, 4);
    pos_ += 4;
    return true;
  }
  std::size_t left() const { return count_ - pos_; }
  const uint8_t* here() const { return body_ + pos_; }
  void skip(std::size_t n) { pos_ += n; }

 private:
  const uint8_t* body_;
  std::size_t count_;
  std::size_t pos_ = 0;
};

}  // namespace

bool readHalfPrecisionWeights(caffe::NetParameter* description, const uint8_t* body, std::size_t count) {
  BodyReader r(body, count);
  for (caffe::LayerParameter& layer : *description->mutable_layer()) {
    int32_t blobs = 0;
    if (!r.readInt32(&blobs)) return false;
    layer.clear_blobs();
    // Layers with "BN" in their type store 4-byte floats; the others store 2-byte halves.
    const bool single = layer.type().find("BN") != std::string::npos;
    const std::size_t valueSize = single ? 4 : 2;
    for (int32_t b = 0; b < blobs; ++b) {
      caffe::BlobProto* blob = layer.add_blobs();
      int32_t rank = 0;
      if (!r.readInt32(&rank)) return false;
      // Rank 0 or below means a blob without values. The product wraps at 32 bits.
      uint32_t product = rank > 0 ? 1u : 0u;
      for (int32_t i = 0; i < rank; ++i) {
        int32_t extent = 0;
        if (!r.readInt32(&extent)) return false;
        blob->mutable_shape()->add_dim(extent);
        product *= static_cast<uint32_t>(extent);
      }
      // A product that is zero or negative as a signed number counts as no values.
      const int32_t values = static_cast<int32_t>(product) > 0 ? static_cast<int32_t>(product) : 0;
      // The value count is bounded by the bytes present before anything is reserved for it.
      if (static_cast<uint64_t>(values) * valueSize > r.left()) return false;
      auto* data = blob->mutable_data();
      data->Reserve(values);
      const uint8_t* p = r.here();
      for (int32_t i = 0; i < values; ++i) {
        if (single) {
          float v;
          std::memcpy(&v, p + std::size_t(i) * 4, 4);
          data->AddAlreadyReserved(v);
        } else {
          uint16_t h;
          std::memcpy(&h, p + std::size_t(i) * 2, 2);
          data->AddAlreadyReserved(halfToSingle(h));
        }
      }
      r.skip(std::size_t(values) * valueSize);
    }
  }
  return true;
}

}  // namespace quorvex_nxr
