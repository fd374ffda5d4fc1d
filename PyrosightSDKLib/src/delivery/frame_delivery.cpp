#include "delivery/frame_delivery.h"

#include <ctime>
#include <cstring>

#include "channel/channel_table.h"
#include "decode/stream_header.h"

namespace brx {

void deliverLiveFrame(uint32_t channel, const uint8_t* frame) {
  if (channel >= kChannelCount) return;
  ChannelSlot& s = slotAt(channel);
  if (!s.complete()) return;
  const StreamFrameHeader h = StreamFrameHeader::read(frame);
  if ((h.dataType & uint32_t(s.dataType.load())) == 0 || !s.processing.load()) return;
  if ((h.dataType & 3) && (h.width != s.camInfo.fpaWidth || h.height != s.camInfo.fpaHeight)) return;
  if ((h.dataType & 4) && (h.width != s.camInfo.videoWidth || h.height != s.camInfo.videoHeight)) return;
  if (s.pulseMode.load() && h.dataType == 2) {
    if (s.pulseDelivered.fetch_add(1) + 1 > s.pulseRequested.load()) return;
  }

  CFunctions& f = *s.functions;
  s.frameValues[0] = h.internalTemp;
  s.frameValues[1] = h.secondTemp;
  s.frameTime = int64_t(std::time(nullptr));
  s.playbackValue1 = s.playbackValue2 = 0;
  s.playbackValue3 = 0;
  f.setInternalTemps(h.internalTemp, h.secondTemp);

  bool ok = false;
  if (h.dataType == 2) {
    {
      RecursiveGuard g(f.lock());
      if (int64_t(h.frameNumber) > int64_t(s.lastFrameNumber.load())) f.latchInternalTemps();
    }
    s.lastFrameNumber.store(int32_t(h.frameNumber));
    if (f.SetRawCoding(h.radianceShift, h.rawScale, h.rawOffset)) {
      const uint16_t* raw = reinterpret_cast<const uint16_t*>(frame + kFrameHeaderBytes);
      ok = f.ProcessFrame(raw, (h.flags & 2) != 0) != 0;
    }
  }
  // Video frames belong to the video frame holder; recordings hook in here as they arrive.
  if (!ok) return;

  const NewFrameCallBack cb = s.newFrameCallBack.load();
  const uint64_t user = s.userData.load();
  if (cb) {
    cb(channel, h.internalTemp, h.frameNumber, h.callbackValue, int32_t(h.dataType), user);
    return;
  }
  uint8_t notice[32] = {};
  storeU32(notice, channel);
  storeU32(notice + 4, uint32_t(h.internalTemp));
  storeU32(notice + 8, h.frameNumber);
  storeU32(notice + 12, h.callbackValue);
  storeU32(notice + 16, h.dataType);
  std::memcpy(notice + 24, &user, 8);
  s.netComm->sendDatagram(notice, sizeof notice, kLoopbackWire, kFrameNoticePort);
}

}  // namespace brx
