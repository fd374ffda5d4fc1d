#include "video/h264_units.h"

namespace brx {

H264UnitKinds ScanH264Unit(const uint8_t* unit, size_t length) {
  H264UnitKinds k;
  if (!unit) return k;
  k.leadEnd = length;
  // A start code is 00 00 01 (a 4-byte one ends in the same three bytes); the NAL header follows it.
  for (size_t i = 0; i + 3 < length; ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    const unsigned type = unit[i + 3] & 0x1F;
    if (type == 7) k.sequenceParameterSet = true;
    if (type == 5) k.keyPicture = true;
    if (type >= 1 && type <= 5 && !k.picture) {
      k.picture = true;
      k.leadEnd = i > 0 && unit[i - 1] == 0 ? i - 1 : i;  // a 4-byte start code's leading zero goes too
    }
    i += 3;
  }
  return k;
}

}  // namespace brx
