// Command words of the camera protocol and the wire helpers every command user shares. Every multi-byte value
// is little-endian; IPv4 addresses travel as their four bytes in network order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brx {

namespace word {
constexpr uint32_t kSweep = 0x5BB5B55B;           // lowest valid word; never dispatched
constexpr uint32_t kEnumRequest = 0x5BB5B55C;
constexpr uint32_t kEnumAnswer = 0x5BB5B55D;
constexpr uint32_t kLinkRequest = 0x5BB5B55F;
constexpr uint32_t kLinkAnswer = 0x5BB5B560;
constexpr uint32_t kClose = 0x5BB5B561;
constexpr uint32_t kHeartBeat = 0x5BB5B562;
constexpr uint32_t kSetRegContent = 0x5BB5B569;
constexpr uint32_t kRegContent = 0x5BB5B56A;
constexpr uint32_t kRegContentAlternate = 0x5BB5B56C;
constexpr uint32_t kCalibration = 0x5BB5B572;
constexpr uint32_t kMulticastState = 0x5BB5B573;
constexpr uint32_t kSerialData = 0x5BB5B577;
constexpr uint32_t kTimeSync = 0x5BB5B57F;
constexpr uint32_t kVersion = 0x5BB5B585;
constexpr uint32_t kRestartRequest = 0x5BB5B593;
constexpr uint32_t kExtendedParams = 0x5BB5B590;
constexpr uint32_t kDescription = 0x5BB5B59A;
constexpr uint32_t kSetRegContent2 = 0x5BB5B59D;
constexpr uint32_t kRegContent2 = 0x5BB5B59E;
constexpr uint32_t kFixPara = 0x5BB5B5B3;
constexpr uint32_t kRegionReport = 0x5BB5B5BE;
constexpr uint32_t kIrregularReport = 0x5BB5B5D9;
constexpr uint32_t kIrregularReportEx = 0x5BB5B5DB;
constexpr uint32_t kAuthRequest = 0x5BB5B5F0;
constexpr uint32_t kAuthAnswer = 0x5BB5B5F1;
constexpr uint32_t kTop = 0x5BB5B5FF;              // highest valid word; never dispatched
}  // namespace word

constexpr uint16_t kCommandPort = 33596;
constexpr uint16_t kStreamPort = 33597;
constexpr uint32_t kSdkProtocolVersion = 0x02050000;
constexpr uint32_t kSdkVersionExchange = 0x02050001;
constexpr size_t kMaxDatagram = 1472;
constexpr uint32_t kMaxTcpRecord = 1468;  // length field: word + payload

// A word the receive paths hand to the dispatcher (the two ends of the range are taken but never dispatched).
inline bool dispatchableWord(uint32_t w) { return w > word::kSweep && w < word::kTop; }
inline bool validWord(uint32_t w) { return w >= word::kSweep && w <= word::kTop; }

inline uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace brx
