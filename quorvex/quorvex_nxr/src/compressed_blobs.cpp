/*
 * Expands weight blobs whose float list really carries a deflate stream. expandCompressedBlobs
 * picks the blobs whose stored count differs from their shape's product, and decodeCompressedBlob
 * inflates each one and rebuilds its values. The inflated words are one bit stream: a flag and
 * optional gap array, a flag and optional codebook index array, then the codebook. One BitReader
 * carries the position through all of them, so the fields must be read in exactly that order.
 */
#include "compressed_blobs.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "backend_log.h"
#include "caffe/proto/caffe.pb.h"

namespace quorvex_nxr {

namespace {

// Limits that keep a hostile stream from sizing memory beyond what the blob can hold.
constexpr uint32_t kMaxElementNum = uint32_t(1) << 30;

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Reads a 32-bit count, a 5-bit width and then the values. A zero count ends the array at once,
// with no width field after it.
bool readIndexArray(BitReader& r, std::vector<uint32_t>* out, std::string* error) {
  uint32_t count = 0, width = 0;
  if (!r.readBits(32, &count, error)) return false;
  out->clear();
  if (count == 0) return true;
  if (!r.readBits(5, &width, error)) return false;
  if (width > 0 && uint64_t(count) * width > r.bitsLeft()) return fail(error, "(cursor_data) < (data.size())");
  // Width 0 takes no bits from the stream, so the test above cannot bound the count; this one
  // does, before the resize.
  if (count > kMaxElementNum) return fail(error, "(cursor_data) < (data.size())");
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i)
    if (!r.readBits(width, &(*out)[i], error)) return false;
  return true;
}

// Widens a small float to binary32 bits. With 5 exponent bits, 10 fraction bits and offset 113, e
// = 15 gives E = 15 - 1 + 113 = 127, which is 1.0.
uint32_t entryToFloatBits(uint32_t sign, uint32_t e, uint32_t f, uint32_t expLength, uint32_t fracLength,
                          uint32_t offset, bool subnormal) {
  uint32_t F = f << (23 - fracLength);
  uint32_t E = 0, frac = F;
  const uint32_t allOnes = (1u << expLength) - 1;
  if (e == allOnes) {
    E = 255;
  } else if (e > 0) {
    E = e - 1 + offset;
  } else if (subnormal && F != 0) {
    // Normalises the fraction: each shift towards bit 23 lowers the exponent by one. With 10
    // fraction bits and offset 113, f = 1 needs 10 shifts, so E = 103 and the value is 2^-24. F is
    // nonzero here, so the loop ends.
    uint32_t k = 0;
    while (!(F & 0x800000)) {
      F <<= 1;
      ++k;
    }
    if (k < offset) {
      E = offset - k;
      frac = F & 0x7fffff;
    } else {
      // Too small for a normal binary32 number, so it stays subnormal with its fraction scaled by
      // the offset instead.
      E = 0;
      // An offset of 0 leaves no defined shift; the shifted-out value is taken as zero fraction.
      frac = offset >= 1 ? (f << (23 - fracLength)) << (offset - 1) : 0;
    }
  }
  return (((sign << 8) | E) << 23) | (frac & 0x7fffff);
}

bool readCodebook(BitReader& r, std::vector<float>* out, std::string* error) {
  uint32_t n = 0;
  out->clear();
  if (!r.readBits(32, &n, error)) return false;
  if (n == 0) return true;
  uint32_t flag, expM1, fracM1, offset;
  if (!r.readBits(1, &flag, error) || !r.readBits(3, &expM1, error) || !r.readBits(5, &fracM1, error)) return false;
  const uint32_t expLength = expM1 + 1, fracLength = fracM1 + 1;
  // A longer fraction would make the shift by 23 - fracLength in entryToFloatBits negative.
  if (fracLength > 23) return fail(error, "(fraction_length) <= (23)");
  if (!r.readBits(8, &offset, error)) return false;
  const uint64_t entryBits = 1 + expLength + fracLength;
  // Checked before the resize, so the count cannot claim more entries than the remaining bits can
  // hold.
  if (uint64_t(n) * entryBits > r.bitsLeft() || n > kMaxElementNum) return fail(error, "(cursor_data) < (data.size())");
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t s, e, f;
    if (!r.readBits(1, &s, error) || !r.readBits(expLength, &e, error) || !r.readBits(fracLength, &f, error))
      return false;
    uint32_t bits = entryToFloatBits(s, e, f, expLength, fracLength, offset, flag != 0);
    std::memcpy(&(*out)[i], &bits, 4);
  }
  return true;
}

// The first two words give the raw and the compressed length in bytes; the deflate stream follows,
// padded to whole words.
bool inflateBlobWords(const std::vector<uint32_t>& data, uint32_t elementNum, std::vector<uint32_t>* out,
                      std::string* error) {
  if (data.size() < 2) return fail(error, "(data.size()) >= (2)");
  const uint32_t rawLength = data[0], compressedLength = data[1];
  // A compressed length of 10 needs 2 + 2 + 1 = 5 words.
  if (data.size() != 2 + compressedLength / 4 + (compressedLength % 4 == 0 ? 0 : 1))
    return fail(error,
                "(data.size()) == (2 + compressed_length_32b / sizeof(float) + (compressed_length_32b % "
                "sizeof(float) == 0 ? 0 : 1))");
  if (rawLength % 4 != 0) return fail(error, "(raw_length_32b % sizeof(float)) == (0)");
  const char* inflateText =
      "(mz_uncompress(reinterpret_cast<unsigned char *>(decompressed_data.data()), reinterpret_cast<mz_ulong "
      "*>(&raw_length), reinterpret_cast<const unsigned char *>(data.data() + 2), compressed_length_32b)) == "
      "(MZ_OK)";
  // No valid stream needs more than about 14 bytes per element plus its headers.
  if (uint64_t(rawLength) > uint64_t(elementNum) * 16 + 1024) return fail(error, inflateText);
  out->assign(rawLength / 4, 0);
  // Goes in as the capacity of the buffer and comes back as the bytes written, which must match
  // the header exactly.
  uLongf produced = rawLength;
  int status = ::uncompress(reinterpret_cast<Bytef*>(out->data()), &produced,
                            reinterpret_cast<const Bytef*>(data.data() + 2), compressedLength);
  if (status != Z_OK) return fail(error, inflateText);
  if (produced != rawLength) return fail(error, "(raw_length) == (raw_length_32b)");
  return true;
}

}  // namespace

// With three words, cursor_ 1 and bit_ 5, this is 2 * 32 - 5 = 59.
uint64_t BitReader::bitsLeft() const {
  if (cursor_ >= words_.size()) return 0;
  return uint64_t(words_.size() - cursor_) * 32 - bit_;
}

// Collects the value in pieces, since it may straddle two words. After a failure *value is 0, but
// the position may have moved on.
bool BitReader::readBits(unsigned n, uint32_t* value, std::string* error) {
  *value = 0;
  if (n == 0) return true;
  if (n > 32) return fail(error, "(length) <= (32)");
  unsigned taken = 0;
  uint64_t result = 0;
  while (taken < n) {
    if (cursor_ >= words_.size()) return fail(error, "(cursor_data) < (data.size())");
    // With bit_ at 30 and n = 5, the first pass takes 2 bits and the second takes 3 from the next
    // word, placed above them.
    unsigned chunk = std::min(n - taken, 32 - bit_);
    uint64_t bits = (uint64_t(words_[cursor_]) >> bit_) & ((uint64_t(1) << chunk) - 1);
    result |= bits << taken;
    taken += chunk;
    bit_ += chunk;
    if (bit_ == 32) {
      bit_ = 0;
      ++cursor_;
    }
  }
  *value = static_cast<uint32_t>(result);
  return true;
}

bool decodeCompressedBlob(const std::vector<uint32_t>& data, uint32_t elementNum, std::vector<float>* out,
                          std::string* error) {
  out->clear();
  // Equal sizes mean the words are already plain values: success with `out` empty.
  // expandCompressedBlobs skips such blobs before it gets here.
  if (data.size() == elementNum) return true;
  if (elementNum > kMaxElementNum) return fail(error, "(element_num) == (codebook.size())");
  std::vector<uint32_t> words;
  if (!inflateBlobWords(data, elementNum, &words, error)) return false;
  BitReader r(words);
  uint32_t s = 0, c = 0;
  std::vector<uint32_t> diff, elements;
  std::vector<float> codebook;
  if (!r.readBits(1, &s, error)) return false;
  if (s && !readIndexArray(r, &diff, error)) return false;
  // No gaps means no stored values; the caller then leaves the blob without data.
  if (s && diff.empty()) return true;
  if (!r.readBits(1, &c, error)) return false;
  if (c) {
    if (!readIndexArray(r, &elements, error)) return false;
    if (elements.empty()) return fail(error, "(codebook_element.size()) > (0)");
  }
  if (!readCodebook(r, &codebook, error)) return false;
  if (codebook.empty()) return fail(error, "(codebook.size()) > (0)");
  // The index comes from the stream when an index array is present, so it is checked against the
  // codebook on each use.
  auto lookup = [&](uint32_t i, float* v) {
    uint32_t index = c ? elements[i] : i;
    if (index >= codebook.size()) return fail(error, "codebook index out of range");
    *v = codebook[index];
    return true;
  };
  // Without gaps each element needs its own entry, so the index array, or else the codebook
  // itself, must have elementNum entries.
  if (!s) {
    if (c && elements.size() != elementNum) return fail(error, "(data.size()) == (codebook_element.size())");
    if (!c && codebook.size() != elementNum) return fail(error, "(element_num) == (codebook.size())");
    out->resize(elementNum);
    for (uint32_t i = 0; i < elementNum; ++i)
      if (!lookup(i, &(*out)[i])) return false;
    return true;
  }
  if (c && diff.size() != elements.size()) return fail(error, "(diff.size()) == (codebook_element.size())");
  if (!c && diff.size() != codebook.size()) return fail(error, "(diff.size()) == (codebook.size())");
  out->assign(elementNum, 0.f);
  uint64_t pos = 0;
  // Each gap is the number of zeros before the next stored value. Gaps 2, 0, 3 move pos to 3, 4, 8
  // and fill indices 2, 3 and 7; the others stay 0.
  for (uint32_t i = 0; i < diff.size(); ++i) {
    pos += uint64_t(diff[i]) + 1;
    if (pos > elementNum) return fail(error, "gap position beyond element_num");
    if (!lookup(i, &(*out)[pos - 1])) return false;
  }
  return true;
}

bool expandCompressedBlobs(caffe::NetParameter* weights) {
  for (caffe::LayerParameter& layer : *weights->mutable_layer()) {
    for (caffe::BlobProto& blob : *layer.mutable_blobs()) {
      uint32_t elementNum = 0;
      if (blob.shape().dim_size() > 0) {
        elementNum = 1;
        for (int64_t d : blob.shape().dim()) elementNum *= static_cast<uint32_t>(d);
      }
      const uint32_t count = static_cast<uint32_t>(blob.data_size());
      // Blobs with no shape, no data or a matching count are left as they are.
      if (elementNum == 0 || count == 0 || elementNum == count) continue;
      std::vector<uint32_t> words(count);
      // The floats are only containers for raw words, so their bits are copied, not their numeric
      // values.
      std::memcpy(words.data(), blob.data().data(), size_t(count) * 4);
      std::vector<float> values;
      std::string error;
      if (!decodeCompressedBlob(words, elementNum, &values, &error)) {
        backendLog(4, "%s\n", error.c_str());
        return false;
      }
      blob.clear_data();
      blob.mutable_data()->Add(values.begin(), values.end());
    }
  }
  return true;
}

}  // namespace quorvex_nxr
