// Compressed-blob expansion: bytes 0-3 give element_num (bounded), the rest are the blob's data words.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compressed_blobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t elements;
  std::memcpy(&elements, data, 4);
  elements %= 1u << 20;
  std::vector<uint32_t> words((size - 4) / 4);
  if (!words.empty()) std::memcpy(words.data(), data + 4, words.size() * 4);
  std::vector<float> out;
  std::string error;
  if (quorvex_nxr::decodeCompressedBlob(words, elements, &out, &error) && !out.empty() && out.size() != elements)
    __builtin_trap();
  return 0;
}
