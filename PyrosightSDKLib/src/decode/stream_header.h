// The 76-byte header that opens every stream frame, read field by field so that no alignment or host order is
// assumed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brx {

constexpr uint32_t kFrameMagic = 0x5AA5A55Au;
constexpr size_t kFrameHeaderBytes = 76;

// Field offsets of the header.
namespace hdr {
constexpr size_t kMagic = 0, kFrameId = 4, kPayloadSize = 8, kDataType = 12, kCoding = 16, kWidth = 20,
                 kHeight = 24, kRawScale = 28, kRawOffset = 32, kFlags = 36, kInternalTemp = 40,
                 kSecondTemp = 44, kRadianceShift = 48, kReferenceId = 52, kFrameNumber = 56,
                 kCallbackValue = 68;
}  // namespace hdr

inline uint32_t loadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void storeU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint16_t loadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A decoded view of one header; `at` must hold kFrameHeaderBytes.
struct StreamFrameHeader {
  uint32_t magic, frameId, payloadSize, dataType, coding, width, height;
  int32_t rawScale, rawOffset;
  uint32_t flags;
  int32_t internalTemp, secondTemp, radianceShift;
  uint32_t referenceId, frameNumber, callbackValue;

  static StreamFrameHeader read(const uint8_t* at) {
    StreamFrameHeader h;
    h.magic = loadU32(at + hdr::kMagic);
    h.frameId = loadU32(at + hdr::kFrameId);
    h.payloadSize = loadU32(at + hdr::kPayloadSize);
    h.dataType = loadU32(at + hdr::kDataType);
    h.coding = loadU32(at + hdr::kCoding);
    h.width = loadU32(at + hdr::kWidth);
    h.height = loadU32(at + hdr::kHeight);
    h.rawScale = int32_t(loadU32(at + hdr::kRawScale));
    h.rawOffset = int32_t(loadU32(at + hdr::kRawOffset));
    h.flags = loadU32(at + hdr::kFlags);
    h.internalTemp = int32_t(loadU32(at + hdr::kInternalTemp));
    h.secondTemp = int32_t(loadU32(at + hdr::kSecondTemp));
    h.radianceShift = int32_t(loadU32(at + hdr::kRadianceShift));
    h.referenceId = loadU32(at + hdr::kReferenceId);
    h.frameNumber = loadU32(at + hdr::kFrameNumber);
    h.callbackValue = loadU32(at + hdr::kCallbackValue);
    return h;
  }
};

// The total size a header announces, cut to the room the stream has (sizes in 64 bits so no payload size can
// wrap the sum).
inline size_t announcedFrameBytes(const uint8_t* header, size_t room) {
  uint64_t total = uint64_t(loadU32(header + hdr::kPayloadSize)) + kFrameHeaderBytes;
  return total < room ? size_t(total) : room;
}

}  // namespace brx
