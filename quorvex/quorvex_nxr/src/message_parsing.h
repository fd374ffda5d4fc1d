// Parsing description and weight messages with explicit Protocol Buffers limits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace google::protobuf {
class Message;
}

namespace quorvex_nxr {

constexpr int kStandardTotalLimit = 64 << 20;   // 64 MiB
constexpr int kLargeTotalLimit = 1 << 30;       // 1 GiB
constexpr int kRecursionLimit = 64;

// Clears the message and parses it completely (required fields included) within `totalLimit` bytes.
bool parseBinaryMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count, int totalLimit);
// The standard 64 MiB limit below 64 MiB of input, 1 GiB from there on.
bool parseLargeMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count);
// Clears the message and parses text format; what was read before a syntax error stays.
bool parseTextMessage(google::protobuf::Message* message, const uint8_t* bytes, std::size_t count);

}  // namespace quorvex_nxr
