// DHCP requests of any shape through the options scan and the server's handling (a server that was never
// started sends nothing, so only the lease table changes).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/dhcp_options.h"
#include "tools/dhcp_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static brx::CDHCP server;
  if (size > brx::dhcp::kMaxMessage) size = brx::dhcp::kMaxMessage;
  uint8_t packet[brx::dhcp::kMaxMessage] = {};
  std::memcpy(packet, data, size);
  brx::dhcp::scanOptions(packet, size);
  server.handle(packet, size);
  return 0;
}
