/*
 * Validates a received calibration record, brings an older layout into the current one and spreads
 * its values over the fields the conversion reads. The load works on a private copy and takes it
 * over only after the checks, so a rejected record leaves the installed one as it was. The raw
 * bytes stay beside the parsed fields; setSegment0 changes both together so that they agree, and
 * calibrationValue32 reads the bytes directly.
 */
#include "proc/calibration.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "decode/stream_header.h"

namespace brx {

namespace {
constexpr size_t kSegShift = 48, kCalSecond = 52, kCalFirst = 56, kSegCount = 60, kSegLimit = 64, kSpot = 172,
                 kRadianceFlag = 196, kSelector = 200, kRadShift = 204, kSegPairs = 212, kOldSegPairs = 220,
                 kWindow = 516, kRangeLow = 520, kRangeHigh = 524, kRadial = 532;

float loadF32(const uint8_t* p) {
  const uint32_t u = loadU32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
void storeF32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  storeU32(p, u);
}
int32_t loadI32(const uint8_t* p) { return int32_t(loadU32(p)); }

// Takes the number right after the first FILT in the name: "KFILT0.5" gives 0.5. No marker, no
// number, or a value outside (0, 1] gives 1.
float transmissionFromName(const char* name) {
  const char* at = std::strstr(name, "FILT");
  if (!at) return 1.0f;
  char* end = nullptr;
  const double v = std::strtod(at + 4, &end);
  if (end == at + 4 || !(v > 0.0 && v <= 1.0)) return 1.0f;
  return float(v);
}
}  // namespace

// The caller must supply kCalibrationBytes readable bytes; no length is passed to check against.
CalibrationRecord::Load CalibrationRecord::load(const uint8_t* record) {
  const int32_t count = loadI32(record + kSegCount);
  if (count < 1 || count > kMaxSegments) return Load::WrongSegmentCount;
  std::array<uint8_t, kCalibrationBytes> b;
  std::memcpy(b.data(), record, kCalibrationBytes);
  b[31] = 0;  // the name is always terminated
  const float w = loadF32(b.data() + kWindow);
  // Written as a negation so that NaN also counts as the older layout.
  if (!(w > 0.0f && w <= 1.0f)) {
    // Source and target lie 8 bytes apart and overlap, hence memmove: with 3 segments, bytes 220
    // to 243 move to 212 to 235.
    std::memmove(b.data() + kSegPairs, b.data() + kOldSegPairs, size_t(count) * 8);
    storeF32(b.data() + kWindow, transmissionFromName(reinterpret_cast<const char*>(b.data())));
    storeF32(b.data() + kRadial, 0.0f);
  }
  // Values that size shifts or feed float-to-int conversions must be sane before anything is taken over.
  const uint8_t shift = b[kSegShift];
  const int32_t radShift = loadI32(b.data() + kRadShift);
  const int32_t selector = loadI32(b.data() + kSelector);
  // Shifting a 32-bit value by more than 31 is undefined, so such a record stops here.
  if (shift > 31 || radShift < 0 || radShift > 7 || selector < 0 || selector > 8) return Load::Refused;
  for (size_t off : {kSpot, kSpot + 4, kSpot + 8, kSpot + 12, kSpot + 16, kSpot + 20, kWindow, kRadial})
    if (!std::isfinite(loadF32(b.data() + off))) return Load::Refused;
  if (std::fabs(loadF32(b.data() + kRadial)) > 1.0f) return Load::Refused;

  bytes = b;
  name.assign(reinterpret_cast<const char*>(bytes.data()));
  segShift = shift;
  calSecondTemp = loadI32(bytes.data() + kCalSecond);
  calFirstTemp = loadI32(bytes.data() + kCalFirst);
  segCount = count;
  for (int i = 0; i < 24; ++i) segLimit[i] = loadI32(bytes.data() + kSegLimit + 4 * size_t(i));
  spotRefRadius = loadF32(bytes.data() + kSpot);
  spotKnee = loadF32(bytes.data() + kSpot + 4);
  spotSlopeLow = loadF32(bytes.data() + kSpot + 8);
  spotOffsetLow = loadF32(bytes.data() + kSpot + 12);
  spotSlopeHigh = loadF32(bytes.data() + kSpot + 16);
  spotOffsetHigh = loadF32(bytes.data() + kSpot + 20);
  radianceCoded = loadI32(bytes.data() + kRadianceFlag);
  tableSelector = selector;
  radianceShift = radShift;
  // The whole table is read; segCount tells how many of its pairs count.
  for (int i = 0; i < kMaxSegments; ++i) {
    segMul[i] = loadI32(bytes.data() + kSegPairs + 8 * size_t(i));
    segAdd[i] = loadI32(bytes.data() + kSegPairs + 8 * size_t(i) + 4);
  }
  windowTransmission = loadF32(bytes.data() + kWindow);
  rangeLow = loadI32(bytes.data() + kRangeLow);
  rangeHigh = loadI32(bytes.data() + kRangeHigh);
  radialCoeff = loadF32(bytes.data() + kRadial);
  return Load::Installed;
}

void CalibrationRecord::setSegment0(int32_t mul, int32_t add) {
  segMul[0] = mul;
  segAdd[0] = add;
  storeU32(bytes.data() + kSegPairs, uint32_t(mul));
  storeU32(bytes.data() + kSegPairs + 4, uint32_t(add));
}

int32_t CalibrationRecord::calibrationValue32() const { return loadI32(bytes.data() + 32); }

}  // namespace brx
