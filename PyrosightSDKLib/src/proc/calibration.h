// The camera's calibration record (540 bytes, little-endian): segments from raw values to temperatures and the
// constants of the per-pixel corrections. Records are checked when installed; a record whose shifts, counts or
// correction constants would make the conversion undefined is refused.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace brx {

constexpr size_t kCalibrationBytes = 540;
constexpr int kMaxSegments = 25;
constexpr char kShutterlessName[] = "Shutterless Default";

struct CalibrationRecord {
  std::array<uint8_t, kCalibrationBytes> bytes{};

  // Fields the conversion reads (parsed from `bytes` by `load`).
  std::string name;
  uint8_t segShift = 0;
  int32_t calSecondTemp = 0, calFirstTemp = 0;
  int32_t segCount = 0;
  int32_t segLimit[24] = {};
  float spotRefRadius = 0, spotKnee = 0, spotSlopeLow = 0, spotOffsetLow = 0, spotSlopeHigh = 0,
        spotOffsetHigh = 0;
  int32_t radianceCoded = 0, tableSelector = 0, radianceShift = 0;
  int32_t segMul[kMaxSegments] = {}, segAdd[kMaxSegments] = {};
  float windowTransmission = 1.0f;
  int32_t rangeLow = 0, rangeHigh = 0;
  float radialCoeff = 0;

  enum class Load { Installed, WrongSegmentCount, Refused };
  // Takes a record as received; an older-layout record (window transmission outside (0, 1]) is converted to
  // the current one: segment pairs moved from offset 220 to 212, transmission read from "FILT<number>" in
  // the name, no radial correction.
  Load load(const uint8_t* record);

  // Segment 0 of the shutterless coding follows every frame's own scale and offset.
  void setSegment0(int32_t mul, int32_t add);
  int32_t calibrationValue32() const;
};

}  // namespace brx
