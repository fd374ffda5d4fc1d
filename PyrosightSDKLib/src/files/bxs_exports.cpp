// BXS exports: recording a processing channel's raw temperature stream, and playing a recording back in an idle
// channel through the same per-frame processing as live frames.
#include <cmath>
#include <cstring>
#include <ctime>

#include "brx/brx_files.h"
#include "channel/channel_table.h"
#include "delivery/frame_delivery.h"
#include "files/channel_files.h"
#include "files/bxs_format.h"
#include "platform/last_error.h"
#include "platform/le_bytes.h"
#include "platform/wide_path.h"

using namespace brx;

namespace {

// Snapshots the conversion and display settings that restoreFromHeader later puts back. The block
// is zeroed first, so fields not written read as 0; the frame count is one of them, and readInfo
// takes 0 to mean as many whole records as the file holds.
void fillHeader(ChannelSlot& s, uint32_t rate, uint8_t (&h)[bxs::kHeaderSize]) {
  using namespace bxs;
  // Asked before the processing lock is taken: the camera may keep us waiting.
  uint8_t status[32];
  cameraStatusBlock(s, status);
  CFunctions& f = *s.functions;
  // Held to the end of the function, so that the converter, mapping and correction values belong
  // to one moment.
  RecursiveGuard g(f.lock());
  const TemperatureConverter& c = f.converter();
  const ContrastSettings& cs = f.imageOutput().settings();
  const uint32_t w = s.camInfo.fpaWidth, ht = s.camInfo.fpaHeight;
  std::memset(h, 0, sizeof h);
  putAt<uint32_t>(h, off::kSize, kHeaderSize);
  putAt<uint32_t>(h, off::kVersion, c.radianceCoded() ? kVersionRadiance : kVersionLinear);
  putAt<int64_t>(h, off::kCreated, int64_t(std::time(nullptr)));
  std::memcpy(h + off::kTypeName, s.camInfo.typeName, sizeof s.camInfo.typeName);
  // Leaves out the last byte of the array, so the terminator comes from the memset above.
  std::memcpy(h + off::kName, s.camInfo.name, sizeof s.camInfo.name - 1);
  putAt<uint32_t>(h, off::kFirstFrame, kHeaderSize);
  putAt<uint32_t>(h, off::kRecordSize, uint32_t(recordSize(w, ht)));
  putAt<uint32_t>(h, off::kWidth, w);
  putAt<uint32_t>(h, off::kHeight, ht);
  putAt<int32_t>(h, off::kRawScale, c.rawScale());
  putAt<int32_t>(h, off::kRawOffset, c.rawOffset());
  putAt<int32_t>(h, off::kFrameRate, int32_t(rate));
  putAt<uint32_t>(h, off::kTypeWord, s.camInfo.typeWord);
  putAt<uint32_t>(h, off::kSubType, s.camInfo.subType);
  putAt<int32_t>(h, off::kDriftVariant, c.driftVariant());
  putAt<int32_t>(h, off::kTableSelector, c.tableSelector());
  putAt<int32_t>(h, off::kRadianceShift, c.radianceCoded() ? c.radianceShift() : 0);
  putAt<int32_t>(h, off::kAvgRefTemp, c.avgRefTemp());
  putAt<float>(h, off::kAvgCoeff, c.avgCoeff());
  std::memcpy(h + off::kStatus, status, sizeof status);
  putAt<int32_t>(h, off::kPalette, s.palette.load());
  writeMappingValues(cs, h + off::kFixedMapping);
  std::memcpy(h + off::kFixPara, &f.fixPara(), sizeof(FixPara));
  // Without a calibration the block keeps its zeros; restoreFromHeader passes it on in either
  // case.
  if (c.hasCalibration()) std::memcpy(h + off::kCalibration, c.calibration().bytes.data(), kCalibrationBytes);
}

// The display and conversion state a recording carries.
void restoreFromHeader(ChannelSlot& s, const uint8_t (&h)[bxs::kHeaderSize]) {
  using namespace bxs;
  // One hold of the processing lock spans the whole restore, so code taking the same lock does not
  // meet a mixture of old and recorded settings.
  CFunctions& f = *s.functions;
  RecursiveGuard g(f.lock());
  f.setDriftVariant(getAt<int32_t>(h, off::kDriftVariant));
  f.SelectRadianceTable(getAt<uint32_t>(h, off::kTableSelector));
  f.setAverageCorrection(getAt<int32_t>(h, off::kAvgRefTemp), getAt<float>(h, off::kAvgCoeff));
  FixPara p;
  std::memcpy(&p, h + off::kFixPara, sizeof p);
  // Whatever SetFixPara does to the last error is undone, so that a restore inside a successful
  // play call leaves the caller's error code as it was.
  const uint32_t keep = lastError();
  f.SetFixPara(p, f.fixMode());
  setLastError(keep);
  f.SetCalibration(h + off::kCalibration);
  f.SetRawCoding(getAt<int32_t>(h, off::kRadianceShift), getAt<int32_t>(h, off::kRawScale),
                 getAt<int32_t>(h, off::kRawOffset));
  // The palette number comes from the file, so one outside 0 to kCallerPalettes - 1 falls back to
  // palette 0.
  int32_t palette = getAt<int32_t>(h, off::kPalette);
  if (palette < 0 || palette >= kCallerPalettes) palette = 0;
  s.palette = palette;
  ImageOutput& o = f.imageOutput();
  o.setPalette(palette);
  // A span of 0 means the header carries no automatic mapping; a span of 5 with brightness and
  // contrast 0 is used then.
  const int32_t span = getAt<int32_t>(h, off::kMinSpan);
  if (span == 0) o.setAutoMapping(5, 0, 0);
  else o.setAutoMapping(span, getAt<int32_t>(h, off::kBrightness), getAt<int32_t>(h, off::kContrast));
  if (getAt<int32_t>(h, off::kFixedMapping) != 0)
    o.setFixedMapping(getAt<int32_t>(h, off::kLowTemp), getAt<int32_t>(h, off::kHighTemp),
                      getAt<int32_t>(h, off::kLowGrey), getAt<int32_t>(h, off::kHighGrey));
}

}  // namespace

// Needs a processing channel whose stream carries temperatures, and refuses while the channel's
// BXS stream is already recording or playing. The raw frames themselves are written elsewhere, as
// they arrive; this call only prepares the counters and the file with its header.
BRX_API BRX_BOOL BRX_LocalStorageBxsRecord(uint32_t channel, const wchar_t* path, int32_t divider) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  const int32_t type = s->dataType.load();
  if (!s->processing.load() || (type != kDataTemperature && type != kDataBoth)) return fail(BRX_ERR_NO_FRAME, 0);
  if (s->bxtStream->recording() || s->bxtStream->playing()) return fail(BRX_ERR_BUSY, 0);
  std::string file;
  if (!savePath(path, file, SaveKind::Bxs)) return 0;
  if (divider < 1) divider = 1;
  // Set before the recording starts, so the first frame recorded already finds the new divider and
  // a fresh count.
  s->bxsCounter = 0;
  s->bxsDivider = divider;
  // Rounds to the nearest whole rate: 25 with divider 2 is 12.5, stored as 13. A stream with both
  // kinds of data stores a sixteenth of that, 13 >> 4 = 0, which is raised to 1 because readInfo
  // refuses a rate below 1.
  uint32_t rate = uint32_t(double(s->camInfo.outputFrameRate) / divider + 0.5);
  if (type == kDataBoth) rate >>= 4;
  if (rate < 1) rate = 1;
  uint8_t header[bxs::kHeaderSize];
  fillHeader(*s, rate, header);
  if (!s->bxtStream->startRecording(file, header)) return fail(BRX_ERR_FILE, 0);
  return 1;
}

// Sets an idle channel up from the header as if a camera of that size were linked, and returns the
// number of playable frames, or 0 on failure. The order matters: the header is read first, the
// sizes and processing derived from it next, then the recorded settings, and the player last.
BRX_API int32_t BRX_LocalStorageBxsPlay(uint32_t channel, const wchar_t* path, NewFrameCallBack callback,
                                        uint64_t userData) {
  ChannelSlot* sp = checkedSlot(channel);
  if (!sp) return 0;
  ChannelSlot& s = *sp;
  const std::string file = utf8FromWide(path);
  if (file.empty()) return fail(BRX_ERR_ARGUMENT, 0);
  CNetComm& net = *s.netComm;
  // Playback takes over the channel's callback, data type and sizes, so a channel that is linked,
  // listening or otherwise in use is refused.
  if (s.processing.load() || net.linked() || net.listening() || s.bxtStream->playing() || s.bxtStream->recording())
    return fail(BRX_ERR_BUSY, 0);
  s.newFrameCallBack.store(callback);
  s.userData.store(userData);
  s.dataType.store(kDataTemperature);
  s.lastFrameNumber.store(-1);
  s.hasLoadedDdtHeader = false;
  uint8_t h[bxs::kHeaderSize];
  // open has already set the last error on failure, so a plain 0 is enough here.
  const uint32_t frames = s.bxtStream->open(file, h);
  if (frames == 0) return 0;
  const bxs::Info& info = s.bxtStream->info();
  const uint32_t w = info.width, ht = info.height;
  uint32_t vw = w, vh = ht;
  // Small pictures are enlarged for display: 80 x 60 by 4 and 160 x 120 by 2, both to 320 x 240,
  // while 384 x 288 stays as it is. Both sides must be below the limit for the doubling.
  if (w <= 80 && ht <= 60) vw = w * 4, vh = ht * 4;
  else if (w < 320 && ht < 240) vw = w * 2, vh = ht * 2;
  s.outputPara = OutputPara{int32_t(w), int32_t(ht), int32_t(vw), int32_t(vh), 16, int32_t(vh / 2)};
  setLoadedCamInfo(s, s.outputPara, getAt<uint32_t>(h, bxs::off::kTypeWord), getAt<uint32_t>(h, bxs::off::kSubType),
                   reinterpret_cast<const char*>(h + bxs::off::kName), 31,
                   reinterpret_cast<const char*>(h + bxs::off::kTypeName), 7);
  s.camInfo.frameRate = s.camInfo.outputFrameRate = info.frameRate;
  if (!s.functions->SetUp(setupOf(s.outputPara))) {
    s.bxtStream->stop();
    return fail(BRX_ERR_SOCKET, 0);
  }
  // After SetUp and before the player starts, so the first record is processed with the recorded
  // settings in place.
  restoreFromHeader(s, h);
  // Starting delivers nothing yet: the player thread waits for a seek or pop. The handler captures
  // the channel number, not the slot pointer.
  if (!s.bxtStream->startPlaying([channel](const uint8_t* record) { deliverPlayedBackFrame(channel, record); })) {
    s.bxtStream->stop();
    return fail(BRX_ERR_SOCKET, 0);
  }
  s.processing.store(1);
  return int32_t(frames);
}

// Besides moving the position, a successful seek asks the player for the frame there; it fails
// only when nothing is playing.
BRX_API BRX_BOOL BRX_LocalStorageBxsSeekFrame(uint32_t channel, int32_t frame) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  return s->bxtStream->seek(frame) ? 1 : fail(BRX_ERR_NO_FRAME, 0);
}

// At the end of the recording this returns 0 without setting an error, unlike the call on a
// channel that is not playing.
BRX_API BRX_BOOL BRX_LocalStorageBxsPopFrame(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!s->bxtStream->playing()) return fail(BRX_ERR_NO_FRAME, 0);
  return s->bxtStream->pop() ? 1 : 0;
}

BRX_API void BRX_LocalStorageBxsStop(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  // Read before the stop, which clears it. Only playback set the processing flag itself; after a
  // recording the live stream goes on, so the flag must stay.
  const bool wasPlaying = s->bxtStream->playing();
  s->bxtStream->stop();
  if (wasPlaying) s->processing.store(0);
}
