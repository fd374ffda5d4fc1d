// A unit of a camera's or a visible camera's H.264 video through the scan for its first SPS's sample range,
// the one both video paths ask before they convert a picture. Checked against the SPS reader itself: a bare SPS
// gives what the reader gives, and the same SPS behind a start code gives the same again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "video/h264_sps.h"

namespace {

bool holdsStartCode(const uint8_t* p, size_t n) {
  for (size_t i = 0; i + 2 < n; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool found = true;
  const brx::SampleRange range = brx::H264UnitSampleRange(data, size, &found);
  const int r = int(range);
  if (r < 0 || r > 2 || (!found && range != brx::SampleRange::Unstated)) std::abort();
  if (size == 0 || data[0] == 0) return 0;

  brx::H264Sps sps;
  const bool read = (data[0] & 0x1F) == 7 && brx::ReadH264Sps(data, size, sps);
  if (found != read || (read && range != sps.range)) std::abort();
  if (holdsStartCode(data, size)) return 0;
  std::vector<uint8_t> annexB = {0, 0, 0, 1};
  annexB.insert(annexB.end(), data, data + size);
  bool foundAgain = false;
  if (brx::H264UnitSampleRange(annexB.data(), annexB.size(), &foundAgain) != range || foundAgain != found)
    std::abort();
  return 0;
}
