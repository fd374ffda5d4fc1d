// Codebook-quantised, deflate-compressed weight blobs packed into a blob's float list, and their expansion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace caffe {
class NetParameter;
}

namespace quorvex_nxr {

// Reads n-bit unsigned values from inflated 32-bit words, lowest bit first.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint32_t>& words) : words_(words) {}
  // False (and *error set) when the read would pass the last word.
  bool readBits(unsigned n, uint32_t* value, std::string* error);
  uint64_t bitsLeft() const;

 private:
  const std::vector<uint32_t>& words_;
  std::size_t cursor_ = 0;
  unsigned bit_ = 0;
};

// Decodes one blob's words into `out` (element_num values, or none for an empty gap array).
// False with the failed condition's text in *error for a malformed blob.
bool decodeCompressedBlob(const std::vector<uint32_t>& words, uint32_t elementNum, std::vector<float>* out,
                          std::string* error);

// Replaces the data of every compressed blob of the `layer` entries. False at the first malformed blob,
// whose condition text is written to standard error as one line; blobs after it stay untouched.
bool expandCompressedBlobs(caffe::NetParameter* weights);

}  // namespace quorvex_nxr
