// Start and stop of processing, pulse mode, flat-field correction and the camera reset.
#include <algorithm>
#include <cstring>
#include <new>

#include "brx/brx_channel.h"
#include "brx/brx_processing.h"
#include "channel/channel_table.h"
#include "delivery/frame_delivery.h"
#include "delivery/processing_control.h"
#include "delivery/processing_restart.h"
#include "files/channel_files.h"
#include "net/link_hooks.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "stream/stream_control.h"
#include "video/h264_decoder_pool.h"

using namespace brx;

namespace {

// Reset and flat-field words are sent bare; the pulse word carries a frame count.
constexpr uint32_t kWordReset = 0x5BB5B55Eu, kWordFfc = 0x5BB5B568u, kWordPulse = 0x5BB5B57Du;

// The FPA size must match the camera's even when only video is asked for. With a 640x480 FPA, a
// 640x480 or 800x600 picture passes the FPA checks, while a width of 642 fails because 642 % 4 is
// 2.
bool outputParaFits(const OutputPara& o, const CamInfo& c, int32_t dataType) {
  if (o.fpaWidth != int32_t(c.fpaWidth) || o.fpaWidth % 4 || o.fpaHeight != int32_t(c.fpaHeight) ||
      o.fpaHeight == 0)
    return false;
  if (o.imageWidth % 4 || o.imageWidth < o.fpaWidth || o.imageHeight < o.fpaHeight || o.imageHeight == 0)
    return false;
  // With video the picture must have exactly the camera's video size: the buffer is sized from
  // these parameters, but the frame holder is set up from camInfo.
  if (dataType != 2 && (o.imageWidth != int32_t(c.videoWidth) || o.imageHeight != int32_t(c.videoHeight)))
    return false;
  return o.colorBarWidth % 4 == 0 && o.colorBarHeight != 0;
}

// The camera's calibration record, asked for twice.
bool askCalibration(CNetComm& net, uint8_t (&record)[kCalibrationAnswerBytes]) {
  // The second query goes out only when the first one fails.
  return net.queryCalibration(record, 500) || net.queryCalibration(record, 500);
}

// The camera's current calibration record: the first start after a link takes the one its link asked for (or
// that none came), any later start asks the camera again. Without one the frames convert by their own coding
// alone. A record enables the default average correction when the link gave none.
bool installCameraCalibration(ChannelSlot& s, int32_t fpaWidth) {
  uint8_t record[kCalibrationAnswerBytes];
  LinkCalibration::State kept;
  {
    // The guard covers only the copy. The camera is asked after its release, so the link worker's
    // cameraLinked hook, which takes the same guard, does not wait for a network answer.
    std::lock_guard<std::mutex> g(s.linkCalibration.guard);
    kept = s.linkCalibration.state;
    if (kept == LinkCalibration::kRecord) std::memcpy(record, s.linkCalibration.record, sizeof record);
    // The kept answer is used up here, so the next start finds kNone and asks the camera itself.
    s.linkCalibration.state = LinkCalibration::kNone;
  }
  // The link's ask already went unanswered, so this start does not spend time on another.
  if (kept == LinkCalibration::kUnanswered) return false;
  if (kept == LinkCalibration::kNone && !askCalibration(*s.netComm, record)) return false;
  CFunctions& f = *s.functions;
  // One lock spans the calibration and the default correction, so no frame is processed between
  // the two.
  RecursiveGuard g(f.lock());
  if (!f.SetCalibration(record)) return false;
  TemperatureConverter& c = f.converter();
  // A coefficient of exactly 0 stands for none given; one set through the averageCorrection hook
  // is kept.
  if (c.avgCoeff() == 0.0f) c.useDefaultAverageCorrection(fpaWidth);
  return true;
}

}  // namespace

int brx::startProcessing(uint32_t channel, const OutputPara* para, NewFrameCallBack cb, int32_t dataType,
                         bool pulse) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // BRX_StopProcessImage takes the same lock, so a start and a stop of one channel cannot
  // interleave.
  RecursiveGuard control(s->processingControl);
  if (!para || (dataType != 2 && dataType != 4 && dataType != 6) || !outputParaFits(*para, s->camInfo, dataType))
    return fail(BRX_ERR_ARGUMENT, 0);
  if (s->processing.load()) return fail(BRX_ERR_BUSY, 0);
  CNetComm& net = *s->netComm;
  if (!net.linked() && !net.listening()) return fail(BRX_ERR_NOT_LINKED, 0);

  // deliverLiveFrame uses this value as a bit mask on incoming frames. Each failure below must put
  // kDataNone back.
  s->dataType.store(dataType);
  s->outputPara = *para;
  const bool thermal = dataType & kDataTemperature, video = dataType & kDataVideo;
  // Thermal frames first, the video frame behind them when both come; each with room for its header.
  const size_t thermalBytes = thermal ? size_t(para->fpaWidth) * size_t(para->fpaHeight) * 2 : 0;
  // Video takes 12 bits per pixel, so 640x480 needs 460800 bytes.
  const size_t videoBytes = video ? size_t(para->imageWidth) * size_t(para->imageHeight) * 3 / 2 : 0;
  const size_t primary = thermal ? thermalBytes : videoBytes;
  const size_t secondary = thermal && video ? videoBytes : 0;
  try {
    // The 152 extra bytes are two 76-byte headers. Thermal and video at 640x480 each give 614400 +
    // 460800 + 152 = 1075352 bytes. If the allocation throws, the swap is never reached and the
    // old buffer stays as it was.
    std::vector<uint8_t>(primary + secondary + 152, 0).swap(s->frameBuffer);
  } catch (const std::bad_alloc&) {
    s->dataType.store(kDataNone);
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  // A part that was not asked for counts as set up; if the thermal part fails, the frame holder is
  // not touched.
  const bool setUp =
      (!thermal || s->functions->SetUp(setupOf(*para))) &&
      (!video || SetUpFrameHolder(*s->frameHolder, int32_t(s->camInfo.videoWidth), int32_t(s->camInfo.videoHeight),
                                  int32_t(s->camInfo.videoWidth), int32_t(s->camInfo.videoHeight)));
  if (!setUp) {
    s->dataType.store(kDataNone);
    s->functions->Reset();
    s->frameHolder->release();
    std::vector<uint8_t>().swap(s->frameBuffer);
    return fail(BRX_ERR_SOCKET, 0);
  }
  if (thermal) {
    // Any frame number is above -1, so the first temperature frame latches its internal
    // temperatures.
    s->lastFrameNumber.store(-1);
    s->hasLoadedDdtHeader = false;  // live frames carry their own display values
    // Missing calibration does not stop the start: the last error is set, yet the function can
    // still return 1.
    if (!installCameraCalibration(*s, para->fpaWidth)) setLastError(BRX_ERR_LINK_FAILED);
  }

  StreamRequest req;
  req.dataType = uint32_t(dataType);
  req.primary = uint32_t(primary);
  req.secondary = uint32_t(secondary);
  // The stream keeps a raw pointer into the vector, so the buffer must not be resized or freed
  // until reception has stopped.
  req.frameBuffer = s->frameBuffer.data();
  req.onFrame = [channel](uint8_t* frame) { deliverLiveFrame(channel, frame); };
  req.pulse = pulse ? 1 : 0;
  // Set before the stream runs, so the first frame already finds the run it belongs to.
  s->newFrameCallBack.store(cb);
  s->pulseMode.store(pulse ? 1 : 0);
  // With 0 requested, pulse mode drops every temperature frame until BRX_TransferPulseImage raises
  // the number.
  s->pulseRequested.store(0);
  s->pulseDelivered.store(0);
  // Raised last, because deliverLiveFrame discards frames while it is 0 and so never runs with a
  // half-prepared slot.
  s->processing.store(1);
  if (!net.startStreamLocked(req)) {
    // Undoes the whole preparation, so the channel can be started again.
    s->processing.store(0);
    s->newFrameCallBack.store(nullptr);
    s->dataType.store(kDataNone);
    s->functions->Reset();
    s->frameHolder->release();
    std::vector<uint8_t>().swap(s->frameBuffer);
    return 0;
  }
  return 1;
}

namespace {

// What the link worker hands to processing: noise threshold, average correction and the fix, the calibration
// record the first start will install; and the restart the camera asks for.
const bool kHooksRegistered = [] {
  // This runs during static initialisation, so the hooks are in place without any explicit call.
  LinkProcessingHooks h;
  h.cameraRecords = [](uint32_t channel, const RegContent& reg, const uint8_t*) {
    if (channel < kChannelCount && slotAt(channel).functions) {
      slotAt(channel).functions->setNoiseThreshold(int32_t(reg.noiseThreshold));
      // The camera's palette and the contrast working values of a linked camera.
      CFunctions& f = *slotAt(channel).functions;
      // Frames are processed under this lock, so none sees the new palette with the old working
      // values.
      RecursiveGuard g(f.lock());
      // A palette number outside the caller's range falls back to 0.
      const int32_t palette = reg.palette >= 0 && reg.palette < kCallerPalettes ? reg.palette : 0;
      slotAt(channel).palette = palette;
      f.imageOutput().setPalette(palette);
      f.imageOutput().setWorkingValues(20000, 100000, 0, 255, reg.autoMinSpan != 0 ? int32_t(reg.autoMinSpan) : 5);
      f.imageOutput().setQuantileFloor(true);
    }
  };
  h.averageCorrection = [](uint32_t channel, int32_t ref, float coeff) {
    if (channel < kChannelCount && slotAt(channel).functions) slotAt(channel).functions->setAverageCorrection(ref, coeff);
  };
  h.fixParameters = [](uint32_t channel, int32_t mode, const FixPara* para, const RegContent& reg) {
    if (channel >= kChannelCount || !slotAt(channel).functions) return;
    CFunctions& f = *slotAt(channel).functions;
    // The caller's last error is put back at the end, whatever the calls in between record.
    const uint32_t keep = lastError();
    f.setGainOffsetEnabled(true);
    if (para) {
      f.SetFixPara(*para, mode);
    } else {
      // Without parameters from the camera the defaults apply in mode 1, whatever mode was passed.
      // A window absorption of 0.05 then gives a transmittance of 0.95, but only if autoMinSpan is
      // not 0.
      FixPara d = defaultFixPara();
      if (reg.autoMinSpan != 0) d.windowTransmittance = 1.0f - reg.windowAbsorption;
      f.SetFixPara(d, 1);
    }
    setLastError(keep);
  };
  h.cameraLinked = [](uint32_t channel) {
    if (channel >= kChannelCount || !slotAt(channel).netComm) return;
    ChannelSlot& s = slotAt(channel);
    const uint32_t keep = lastError();  // an unanswered ask does not fail the link
    uint8_t record[kCalibrationAnswerBytes];
    const bool answered = askCalibration(*s.netComm, record);
    setLastError(keep);
    // State and record change under one guard, so a start never sees kRecord with a partly copied
    // record.
    std::lock_guard<std::mutex> g(s.linkCalibration.guard);
    s.linkCalibration.state = answered ? LinkCalibration::kRecord : LinkCalibration::kUnanswered;
    if (answered) std::memcpy(s.linkCalibration.record, record, sizeof record);
  };
  h.restartWanted = processingRestartWanted;
  h.restartProcessing = restartProcessing;
  setLinkProcessingHooks(h);
  return true;
}();

}  // namespace

BRX_API BRX_BOOL BRX_StartProcessImage(uint32_t channel, const OutputPara* outputPara, NewFrameCallBack callback,
                                       int32_t dataType, uint64_t userData) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // Stored before the start because frames may arrive before it returns, and notifyFrame passes
  // this value on.
  s->userData.store(userData);
  return startProcessing(channel, outputPara, callback, dataType, false);
}

BRX_API BRX_BOOL BRX_StartProcessPulseImage(uint32_t channel, const OutputPara* outputPara,
                                            NewFrameCallBack callback, int32_t dataType, uint64_t userData) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  s->userData.store(userData);
  return startProcessing(channel, outputPara, callback, dataType, true);
}

BRX_API BRX_BOOL BRX_TransferPulseImage(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  CNetComm& net = *s->netComm;
  // One temperature frame gets through per call: it raises the delivered count to 1, which is not
  // above the 1 requested; the next makes 2 and is dropped.
  s->pulseDelivered.store(0);
  s->pulseRequested.store(1);
  const bool tcpStream = net.linked() && net.streamTransport() != 0;
  // Without a TCP stream the integer sum is 1 * 101 / 100 + 1 = 2, one frame to spare;
  // deliverLiveFrame drops the surplus.
  const uint32_t count = tcpStream ? 1 : uint32_t(s->pulseRequested.load()) * 101 / 100 + 1;
  if (!net.linked()) return fail(BRX_ERR_NOT_LINKED, 0);
  if (!net.receivingStream()) return fail(BRX_ERR_WRONG_MODE, 0);
  // Without a TCP command connection the word is sent three times, and the last send decides the
  // result.
  const int times = net.tcpCommandConnected() ? 1 : 3;
  bool ok = false;
  for (int i = 0; i < times; ++i) ok = net.sendWordValue(kWordPulse, count);
  return ok ? 1 : 0;
}

BRX_API void BRX_StopProcessImage(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  // A caller's stop outlasts a restart the camera asked for; the restart's own stop is not one.
  if (!onRestartThread()) s->netComm->cancelRestart();
  RecursiveGuard control(s->processingControl);
  // Recording and playback end first, since the player also feeds frames into the processing
  // objects reset below.
  if (s->bxtStream->recording() || s->bxtStream->playing()) s->bxtStream->stop();
  s->aviWriter->stop();
  // Reception must end before the frame buffer is freed, as the stream writes into it.
  if (s->netComm->receivingStream()) s->netComm->stopStreamReception();
  s->processing.store(0);
  s->dataType.store(kDataNone);
  s->newFrameCallBack.store(nullptr);
  // The exchange lets only one caller see the open flag, so the decoder is closed once.
  if (s->videoDecoderOpen.exchange(0)) CloseVideoDecoder(int(channel));
  s->frameHolder->release();
  s->functions->Reset();
  // Swapping with an empty vector frees the memory; clear() would keep the capacity.
  std::vector<uint8_t>().swap(s->frameBuffer);
}

BRX_API BRX_BOOL BRX_IsProcessingImage(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  return s && s->processing.load() ? 1 : 0;
}

BRX_API BRX_BOOL BRX_TriggerFFC(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!s->netComm->sendWord(kWordFfc)) return 0;
  if (s->pulseMode.load()) {
    // The next pulse frame then counts as new and latches fresh internal temperatures.
    s->lastFrameNumber.store(-1);
    const uint32_t rate = s->camInfo.frameRate ? s->camInfo.frameRate : 25;
    // Waits two frame periods: 80 ms at 25 frames per second. The fallback rate also avoids a
    // division by zero.
    sleepMs(2000 / rate);
  }
  return 1;
}

BRX_API BRX_BOOL BRX_ResetCamera(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (s->processing.load()) BRX_StopProcessImage(channel);
  if (!s->netComm->sendWord(kWordReset)) return 0;
  // The channel is removed only once the word is sent. If sending fails it remains, though its
  // processing has already been stopped.
  BRX_Free(channel);
  BRX_DelChannel(channel);
  return 1;
}
