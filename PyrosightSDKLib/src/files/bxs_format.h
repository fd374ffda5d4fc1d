// BXS recordings: a 1048-byte header, then one record per frame (a 64-byte frame header and the raw values).
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {
namespace bxs {

constexpr uint32_t kHeaderSize = 1048, kFrameHeaderSize = 64;
constexpr uint32_t kVersionLinear = 0x10100, kVersionRadiance = 0x10200, kFrameVersion = 0x10100;

namespace off {
constexpr size_t kSize = 0, kVersion = 4, kCreated = 8, kTypeName = 16, kName = 48, kFirstFrame = 80,
                 kRecordSize = 84, kFrameCount = 88, kWidth = 92, kHeight = 96, kRawScale = 100, kRawOffset = 104,
                 kFrameRate = 108, kTypeWord = 112, kSubType = 116, kDriftVariant = 120, kTableSelector = 124,
                 kRadianceShift = 128, kAvgRefTemp = 132, kAvgCoeff = 136, kStatus = 152, kPalette = 184,
                 kFixedMapping = 188, kLowTemp = 192, kHighTemp = 196, kLowGrey = 200, kHighGrey = 204,
                 kMinSpan = 208, kBrightness = 212, kContrast = 216, kFixPara = 224, kCalibration = 308;
}  // namespace off
namespace frame {
constexpr size_t kSize = 0, kVersion = 4, kValues = 8, kTime = 24, kTick = 32, kNumber = 36, kValue1 = 40,
                 kValue2 = 48, kValue3 = 56;
}  // namespace frame

inline uint64_t recordSize(uint64_t w, uint64_t h) { return w * h * 2 + kFrameHeaderSize; }

// What playback needs of a header, after its checks.
struct Info {
  uint32_t width = 0, height = 0, recordSize = 0, firstFrame = 0, frameRate = 0;
  uint32_t frameCount = 0;  // bounded by the records the file really holds
};
// Checks a header against the file's length: size and versions, width 80..1280, height 60..1024 (a multiple of
// 4 wide), the record size exactly width x height x 2 + 64, a first frame inside the file, a raw scale, a rate of
// 1..1000 and at least one whole record. False for anything else.
bool readInfo(const uint8_t* header, uint64_t fileSize, Info& out);

// Pacing of playback: frames skipped after each delivered one and the interval between deliveries.
struct Pacing {
  uint32_t skip = 0, intervalMs = 20;
};
Pacing pacingOf(uint32_t frameRate);

// A frame header that playback accepts.
bool frameHeaderValid(const uint8_t* record);

}  // namespace bxs
}  // namespace brx
