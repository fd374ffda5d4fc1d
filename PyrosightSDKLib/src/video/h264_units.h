// What an H.264 unit (Annex B, one or more NAL units with 3- or 4-byte start codes) carries, as far as the
// decoder pool's wait-for-key logic needs to know.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {

struct H264UnitKinds {
  bool sequenceParameterSet = false;  // NAL type 7
  bool keyPicture = false;            // NAL type 5 (IDR slice)
  bool picture = false;               // NAL types 1 to 5 (any slice)
  size_t leadEnd = 0;                 // bytes before the first slice's start code (the whole unit without one)
};

// Scans every NAL header in the unit (type = header & 0x1F), so units led by an access-unit delimiter or SEI,
// 3-byte start codes and types of 8 and above are classified right. Never reads outside [unit, unit + length).
H264UnitKinds ScanH264Unit(const uint8_t* unit, size_t length);

}  // namespace brx
