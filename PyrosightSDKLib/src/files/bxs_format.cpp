/*
 * Decides whether a recording's header can be played and how many frames it offers, and works out
 * the timing of playback from its rate.
 */
#include "files/bxs_format.h"

#include <algorithm>

#include "platform/le_bytes.h"

namespace brx {
namespace bxs {

bool readInfo(const uint8_t* h, uint64_t fileSize, Info& out) {
  if (getAt<uint32_t>(h, off::kSize) != kHeaderSize) return false;
  const uint32_t version = getAt<uint32_t>(h, off::kVersion);
  if (version != kVersionLinear && version != kVersionRadiance) return false;
  const uint32_t w = getAt<uint32_t>(h, off::kWidth), ht = getAt<uint32_t>(h, off::kHeight);
  if (w < 80 || w > 1280 || ht < 60 || ht > 1024 || w % 4 != 0) return false;
  const uint32_t first = getAt<uint32_t>(h, off::kFirstFrame), rs = getAt<uint32_t>(h, off::kRecordSize);
  const int32_t count = getAt<int32_t>(h, off::kFrameCount), rate = getAt<int32_t>(h, off::kFrameRate);
  if (first < kHeaderSize || rs != recordSize(w, ht) || count < 0 || getAt<int32_t>(h, off::kRawScale) == 0 ||
      rate < 1 || rate > 1000 || first > fileSize)
    return false;
  // Counts whole records only, so a record cut short at the end is ignored. A header count of 0
  // takes all that fit, and a larger count than the file holds is cut down to it.
  const uint64_t available = (fileSize - first) / rs;
  const uint64_t frames = count == 0 ? available : std::min<uint64_t>(uint64_t(count), available);
  // The upper bound keeps the count within int32_t, the type in which playback returns it.
  if (frames == 0 || frames > 0x7FFFFFFF) return false;
  out.width = w;
  out.height = ht;
  out.recordSize = rs;
  out.firstFrame = first;
  out.frameRate = uint32_t(rate);
  out.frameCount = uint32_t(frames);
  return true;
}

Pacing pacingOf(uint32_t frameRate) {
  const uint32_t fps = std::max<uint32_t>(frameRate, 1);
  const uint32_t c = std::max<uint32_t>(1000 / fps, 1);
  Pacing p;
  // Keeps deliveries about 10 ms or more apart by skipping frames. At 25 fps c = 40, so nothing is
  // skipped and the interval is 40 ms; at 200 fps c = 5, skip = 14 / 5 - 1 = 1 and the interval is
  // 2 * 1000 / 200 = 10 ms.
  p.skip = c < 10 ? (c + 9) / c - 1 : 0;
  p.intervalMs = (p.skip + 1) * 1000 / fps;
  return p;
}

bool frameHeaderValid(const uint8_t* record) {
  return getAt<uint32_t>(record, frame::kSize) == kFrameHeaderSize &&
         getAt<uint32_t>(record, frame::kVersion) == kFrameVersion;
}

}  // namespace bxs
}  // namespace brx
