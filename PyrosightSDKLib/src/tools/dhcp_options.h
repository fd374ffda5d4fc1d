// The options of a received DHCP message that the server reads: the message type (53), the requested address
// (50) and the server identifier (54). Options start at byte 240; pad 0 is skipped, end 255 stops, others are
// skipped by their length, and nothing past the message is read.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {
namespace dhcp {

constexpr size_t kOptionsAt = 240, kMaxMessage = 552, kReplySize = 300;

struct Options {
  int type = 0;
  bool hasRequested = false, hasServer = false;
  uint32_t requested = 0, server = 0;  // wire form
};

Options scanOptions(const uint8_t* message, size_t size);

}  // namespace dhcp
}  // namespace brx
