// One H.264 frame payload through the key-state scan and the SPS / PPS / picture-data split, with the
// bounds every reader relies on checked.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "video/h264_units.h"
#include "video/video_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const brx::H264UnitKinds k = brx::ScanH264Unit(data, size);
  if (k.leadEnd > size || (k.keyPicture && !k.picture)) std::abort();
  brx::VideoUnits units(1024);
  units.split(data, size);
  units.split(data, size / 2);  // a second, shorter frame over what the first one left
  uint8_t out[2048];
  for (auto kind : {brx::VideoUnits::kSps, brx::VideoUnits::kPps, brx::VideoUnits::kVcl}) {
    const size_t n = units.copy(kind, out, sizeof out);
    if (n > (kind == brx::VideoUnits::kVcl ? 1024 : brx::VideoUnits::kParameterSetBytes) || n > size) std::abort();
  }
  return 0;
}
