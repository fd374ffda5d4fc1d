// Received command bytes of any shape: TCP framing, then the dispatcher of a client that is neither linked nor
// listening (enumeration and multicast answers are taken from anyone), then the terminal list.
#include <cstddef>
#include <cstdint>

#include "net/net_comm.h"
#include "net/tcp_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static brx::CNetComm client;
  if (size < 1) return 0;
  size_t chunk = data[0] % 64 + 1;  // how the bytes arrive: receives of 1 to 64 bytes
  brx::TcpRecordReader reader;
  uint32_t sender = 0x0100007Fu + (uint32_t(data[0]) << 24);
  for (size_t pos = 1; pos < size; pos += chunk) {
    size_t n = size - pos < chunk ? size - pos : chunk;
    reader.feed(data + pos, n, [&](uint32_t word, const uint8_t* payload, uint32_t length) {
      client.dispatch(brx::CommandOrigin::record(sender), word, payload, length, nullptr);
    });
  }
  return 0;
}
