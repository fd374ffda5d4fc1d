// Fixed-layout little-endian records of the file formats: typed reads and writes at byte offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brx {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "record layouts are copied as little-endian memory");

template <typename T>
inline void putAt(uint8_t* base, size_t offset, T value) {
  std::memcpy(base + offset, &value, sizeof value);
}
template <typename T>
inline T getAt(const uint8_t* base, size_t offset) {
  T v;
  std::memcpy(&v, base + offset, sizeof v);
  return v;
}

}  // namespace brx
