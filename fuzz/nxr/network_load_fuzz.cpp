// Description plus weights through the whole set-up, prepare and one forward.
// Input: byte 0 bit 0 selects text (1) or binary (0) description; bytes 1-4 the description length
// (little-endian); then the description; the rest is the weights entry.
#include <cstdint>
#include <cstring>
#include <string>

#include "backend_log.h"
#include "network_ops.h"
#include "network_setup.h"

namespace {
void quiet(int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  quorvex_nxr::setLogSink(quiet);
  uint32_t length;
  std::memcpy(&length, data + 1, 4);
  const std::size_t rest = size - 5;
  if (length > rest) length = static_cast<uint32_t>(rest);
  quorvex_nxr::MemoryEntries entries;
  const std::string description(reinterpret_cast<const char*>(data + 5), length);
  entries.files[(data[0] & 1) ? "n/rel.prototxt" : "n/rel.prototxt.bin"] = description;
  entries.files["n/model.bin"] = std::string(reinterpret_cast<const char*>(data + 5 + length), rest - length);
  quorvex_nxr::NetHandle handle;
  if (quorvex_nxr::setupNetwork(handle, &entries, "n", "") && quorvex_nxr::prepareNetwork(handle) == 0)
    quorvex_nxr::forwardNetwork(handle);
  return 0;
}
