#include "delivery/frame_delivery.h"

#include <ctime>
#include <cstring>

#include "channel/channel_table.h"
#include "decode/stream_header.h"
#include "files/bxs_format.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/le_bytes.h"
#include "video/h264_decoder_pool.h"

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
  bool ok = false;
  {
    // The header's values and the pixels they belong to change in one step under the processing lock, so a
    // capture taken under it never pairs one frame's internal temperatures with another frame's pixels.
    RecursiveGuard g(f.lock());
    s.frameValues[0] = h.internalTemp;
    s.frameValues[1] = h.secondTemp;
    s.frameTime = int64_t(std::time(nullptr));
    s.playbackValue1 = s.playbackValue2 = 0;
    s.playbackValue3 = 0;
    f.setInternalTemps(h.internalTemp, h.secondTemp);
    if (h.dataType == 2) {
      if (int64_t(h.frameNumber) > int64_t(s.lastFrameNumber.load())) f.latchInternalTemps();
      s.lastFrameNumber.store(int32_t(h.frameNumber));
      if (f.SetRawCoding(h.radianceShift, h.rawScale, h.rawOffset)) {
        const uint16_t* raw = reinterpret_cast<const uint16_t*>(frame + kFrameHeaderBytes);
        ok = f.ProcessFrame(raw, (h.flags & 2) != 0) != 0;
      }
    }
  }
  // Outside the processing lock: the frame holder's lock comes first in the frame lock's order.
  if (h.dataType == 4) {
    // The channel's own decoder pool entry decoded the picture.
    ok = ConvertIntoFrameHolder(*s.frameHolder, frame + kFrameHeaderBytes, VideoSampleRange(int(channel))) != 0;
  }
  // Video frames belong to the video frame holder. The .bxs recording takes every temperature frame as
  // received, processed or not.
  if (h.dataType == 2 && s.bxtStream->recording()) {
    const uint16_t* raw = reinterpret_cast<const uint16_t*>(frame + kFrameHeaderBytes);
    recordBxsFrame(s, raw, size_t(h.width) * h.height, h.frameNumber);
  }
  if (!ok) return;
  // A stream with video records its video frames only; a thermal stream its pseudo-colour pictures.
  const int32_t wanted = s.dataType.load();
  if (wanted == kDataTemperature && h.dataType == 2) writeAviFrame(s);
  if ((wanted & kDataVideo) && h.dataType == 4) writeAviVideoFrame(s);
  notifyFrame(channel, s, h.internalTemp, h.frameNumber, h.callbackValue, int32_t(h.dataType));
}

void recordBxsFrame(ChannelSlot& s, const uint16_t* raw, size_t count, uint32_t frameNumber) {
  if (++s.bxsCounter < s.bxsDivider) return;
  s.bxsCounter = 0;
  uint8_t rec[bxs::kFrameHeaderSize] = {};
  putAt<uint32_t>(rec, bxs::frame::kSize, bxs::kFrameHeaderSize);
  putAt<uint32_t>(rec, bxs::frame::kVersion, bxs::kFrameVersion);
  std::memcpy(rec + bxs::frame::kValues, s.frameValues, 16);
  putAt<int64_t>(rec, bxs::frame::kTime, int64_t(std::time(nullptr)));
  putAt<uint32_t>(rec, bxs::frame::kTick, tickMs());
  putAt<uint32_t>(rec, bxs::frame::kNumber, frameNumber);
  s.bxtStream->writeFrame(rec, raw, count);
}

void writeAviFrame(ChannelSlot& s) {
  if (!s.aviWriter->recording()) return;
  CFunctions& f = *s.functions;
  bool ok;
  {
    RecursiveGuard g(f.lock());
    if (!f.isSetUp() || !f.hasFrame()) return;
    if (f.statInt(stats::kMappingValid) == 0) f.Rerender();
    ok = s.aviWriter->writeFrame(f.image8(), f.imageOutput().imageInfo());
  }
  if (!ok) s.aviWriter->stop();
}

void writeAviVideoFrame(ChannelSlot& s) {
  if (!s.aviWriter->recording()) return;
  FrameHolder& v = *s.frameHolder;
  bool ok;
  {
    RecursiveGuard g(v.lock);
    if (!v.rgbReady) return;
    ok = s.aviWriter->writeFrame24(v.rgbFrame.data(), v.rgbFrame.size(), v.outputHeader);
  }
  if (!ok) s.aviWriter->stop();
}

void notifyFrame(uint32_t channel, ChannelSlot& s, int32_t internalTemp, uint32_t frameNumber,
                 uint32_t callbackValue, int32_t dataType) {
  const NewFrameCallBack cb = s.newFrameCallBack.load();
  const uint64_t user = s.userData.load();
  if (cb) {
    cb(channel, internalTemp, frameNumber, callbackValue, dataType, user);
    return;
  }
  if (!s.netComm->initialized()) return fail(BRX_ERR_NOT_INITIALIZED);
  uint8_t notice[32] = {};
  storeU32(notice, channel);
  storeU32(notice + 4, uint32_t(internalTemp));
  storeU32(notice + 8, frameNumber);
  storeU32(notice + 12, callbackValue);
  storeU32(notice + 16, uint32_t(dataType));
  std::memcpy(notice + 24, &user, 8);
  s.netComm->sendDatagram(notice, sizeof notice, kLoopbackWire, kFrameNoticePort);
}

void deliverPlayedBackFrame(uint32_t channel, const uint8_t* record) {
  if (channel >= kChannelCount) return;
  ChannelSlot& s = slotAt(channel);
  if (!s.complete()) return;
  CFunctions& f = *s.functions;
  const uint32_t number = getAt<uint32_t>(record, bxs::frame::kNumber);
  int32_t first;
  {
    // As for live frames: values and pixels change together under the processing lock.
    RecursiveGuard g(f.lock());
    std::memcpy(s.frameValues, record + bxs::frame::kValues, 16);
    s.frameTime = getAt<int64_t>(record, bxs::frame::kTime);
    s.playbackValue1 = getAt<double>(record, bxs::frame::kValue1);
    s.playbackValue2 = getAt<double>(record, bxs::frame::kValue2);
    s.playbackValue3 = getAt<float>(record, bxs::frame::kValue3);
    first = s.frameValues[0];
    f.setInternalTemps(first, s.frameValues[1]);
    if (int64_t(number) > int64_t(s.lastFrameNumber.load())) f.latchInternalTemps();
    s.lastFrameNumber.store(int32_t(number));
    // The player's record buffer is allocated whole, so its pixels after the 64-byte header are aligned.
    if (f.ProcessFrame(reinterpret_cast<const uint16_t*>(record + bxs::kFrameHeaderSize), false) == 0) return;
  }
  writeAviFrame(s);
  notifyFrame(channel, s, first, number, 0, 2);
}

}  // namespace brx
