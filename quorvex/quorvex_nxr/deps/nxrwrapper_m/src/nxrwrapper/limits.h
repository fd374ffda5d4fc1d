// Sane limits for sizes read from descriptions and weight files, checked before they size memory.
#pragma once

#include <cstdint>

namespace hpc::nxrwrapper {

constexpr int64_t kMaxDimension = int64_t(1) << 24;
constexpr uint64_t kMaxElements = uint64_t(1) << 31;
// All blobs of one network together (views counted as if they had their own memory), checked before any
// memory is reserved.
constexpr uint64_t kMaxNetworkBytes = uint64_t(1) << 34;

// Every dimension in [0, kMaxDimension] and their product at most kMaxElements.
inline bool saneShape(const int64_t* dims, int n) {
  uint64_t product = 1;
  for (int i = 0; i < n; ++i) {
    if (dims[i] < 0 || dims[i] > kMaxDimension) return false;
    product *= static_cast<uint64_t>(dims[i]);
    if (product > kMaxElements) return false;
  }
  return true;
}

inline bool saneShape(const uint64_t* dims, int n) {
  uint64_t product = 1;
  for (int i = 0; i < n; ++i) {
    if (dims[i] > uint64_t(kMaxDimension)) return false;
    product *= dims[i];
    if (product > kMaxElements) return false;
  }
  return true;
}

}  // namespace hpc::nxrwrapper
