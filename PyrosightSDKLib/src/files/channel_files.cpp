/*
 * Carries a channel's frame and settings to and from the layouts of the file formats. captureDdt
 * and writeDisplayValues read the channel into a header and pixels; loadDdtImage and
 * applyDisplayValues put them back, so a field added to one side needs its counterpart on the
 * other. A load checks the header first, then restores settings, temperatures, calibration and raw
 * coding under the processing lock, and processes the pixels last. That lock is recursive, which
 * lets the helpers take it again while a caller holds it.
 */
#include "files/channel_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/ddt_format.h"
#include "image/palette.h"
#include "net/camera_queries.h"
#include "net/net_comm.h"
#include "platform/last_error.h"
#include "platform/le_bytes.h"
#include "platform/wide_path.h"

namespace brx {

// Bytes 4 to 7 have no value of their own and keep the zeros of the memset. The mapping values
// start at 28 and take 32 bytes, which fills the block to exactly 60.
void writeDisplayValues(ChannelSlot& s, uint8_t* out) {
  CFunctions& f = *s.functions;
  const FixPara& p = f.fixPara();
  const ContrastSettings& c = f.imageOutput().settings();
  std::memset(out, 0, ddt::off::kDisplayBytes);
  putAt<int32_t>(out, 0, s.palette.load());
  putAt<float>(out, 8, p.emissivity);
  putAt<float>(out, 12, p.ambientTemp);
  putAt<float>(out, 16, p.atmosphericTransmittance);
  putAt<float>(out, 20, p.windowTransmittance);
  putAt<float>(out, 24, p.distance);
  writeMappingValues(c, out + 28);
}

// The order is part of the file layout: applyDisplayValues reads the same values back by offset.
// Contrast, the eighth, lies 28 bytes in, which is offset 56 of the 60-byte block.
void writeMappingValues(const ContrastSettings& c, uint8_t* out) {
  const int32_t mapping[8] = {c.fixedMapping, c.lowTemp, c.highTemp, c.lowGrey, c.highGrey,
                              c.minSpan,      c.brightness, c.contrast};
  std::memcpy(out, mapping, sizeof mapping);
}

// Restores the block in the reverse direction of writeDisplayValues. It takes the lock itself, so
// it can be called with or without the lock held.
void applyDisplayValues(ChannelSlot& s, const uint8_t* in) {
  CFunctions& f = *s.functions;
  RecursiveGuard g(f.lock());
  int32_t palette = getAt<int32_t>(in, 0);
  // The palette comes from a file, so a number outside 0 to kCallerPalettes - 1 falls back to 0,
  // both in the slot and in the image output.
  if (palette < 0 || palette >= kCallerPalettes) palette = 0;
  s.palette = palette;
  ImageOutput& o = f.imageOutput();
  o.setPalette(palette);
  const int32_t fixed = getAt<int32_t>(in, 28), low = getAt<int32_t>(in, 32), high = getAt<int32_t>(in, 36),
                lowGrey = getAt<int32_t>(in, 40), highGrey = getAt<int32_t>(in, 44),
                minSpan = getAt<int32_t>(in, 48);
  o.setWorkingValues(low, high, lowGrey, highGrey, minSpan);
  o.setAutoMapping(minSpan, getAt<int32_t>(in, 52), getAt<int32_t>(in, 56));
  // Only a flag of exactly 1 brings the fixed mapping back; with any other value the automatic
  // mapping set just above is the last one applied.
  if (fixed == 1) o.setFixedMapping(low, high, lowGrey, highGrey);
  FixPara p = f.fixPara();
  p.emissivity = getAt<float>(in, 8);
  p.ambientTemp = getAt<float>(in, 12);
  p.atmosphericTransmittance = getAt<float>(in, 16);
  p.windowTransmittance = getAt<float>(in, 20);
  p.distance = getAt<float>(in, 24);
  // These six fields have no place in the 60-byte block, so they are reset rather than left at
  // whatever the channel used before.
  p.humidity = 0.4f;
  p.visibility = 20.0f;
  p.rainfall = p.snowfall = p.gainCorrection = p.offsetCorrection = 0.0f;
  // The result of SetFixPara is not passed on, so an error it records must not replace the one the
  // calling thread already has.
  const uint32_t keep = lastError();
  f.SetFixPara(p, f.fixMode());  // the transmittance follows from the restored values
  setLastError(keep);
}

// A zero fpaWidth gets through here, but it cannot equal the width loadDdtImage has already found
// to be non-zero, so fitOutputPara then replaces the whole record. When the FPA size does match,
// imageWidth is at least that large and so not zero either.
bool loadOutputParaValid(const OutputPara* p) {
  return p && p->fpaWidth % 4 == 0 && p->imageWidth % 4 == 0 && p->colorBarWidth % 4 == 0 &&
         p->imageWidth >= p->fpaWidth && p->imageHeight >= p->fpaHeight && p->fpaHeight != 0 &&
         p->imageHeight != 0 && p->colorBarHeight != 0;
}

// A matching FPA size keeps the caller's own picture and bar sizes. Otherwise a record for 640 x
// 480 given a 384 x 288 file becomes {384, 288, 384, 288, 16, 288}. The record belongs to the
// caller, who sees the change.
void fitOutputPara(OutputPara& p, uint32_t w, uint32_t h) {
  if (uint32_t(p.fpaWidth) == w && uint32_t(p.fpaHeight) == h) return;
  p = OutputPara{int32_t(w), int32_t(h), int32_t(w), int32_t(h), 16, int32_t(h)};
}

ProcessingSetup setupOf(const OutputPara& p) {
  ProcessingSetup s;
  s.fpaWidth = p.fpaWidth;
  s.fpaHeight = p.fpaHeight;
  s.outputWidth = p.imageWidth;
  s.outputHeight = p.imageHeight;
  s.barWidth = p.colorBarWidth;
  s.barHeight = p.colorBarHeight;
  return s;
}

// Names from a file may lack a terminator, so nameMax and typeNameMax bound what is read. The
// copies stop one byte short of the zeroed arrays, which leaves each name terminated.
void setLoadedCamInfo(ChannelSlot& s, const OutputPara& para, uint32_t typeWord, uint32_t subType,
                      const char* name, size_t nameMax, const char* typeName, size_t typeNameMax) {
  CamInfo c{};
  c.fpaWidth = uint32_t(para.fpaWidth);
  c.fpaHeight = uint32_t(para.fpaHeight);
  c.videoWidth = uint32_t(para.imageWidth);
  c.videoHeight = uint32_t(para.imageHeight);
  c.frameRate = c.outputFrameRate = 1;
  c.typeWord = typeWord;
  c.subType = subType;
  std::strncpy(c.name, name, std::min(nameMax, sizeof c.name - 1));
  std::strncpy(c.typeName, typeName, std::min(typeNameMax, sizeof c.typeName - 1));
  s.camInfo = c;
}

void prepareLoadedProcessing(CFunctions& f) {
  RecursiveGuard g(f.lock());
  f.setGainOffsetEnabled(true);
  f.imageOutput().setQuantileFloor(true);
  f.setNoiseThreshold(0);
}

// Copies header and pixels under one hold of the lock, so both belong to the same frame.
// BRX_SaveDDT, BRX_SaveDDT2Buffer and the background compressor get their image here.
size_t captureDdt(ChannelSlot& s, uint8_t* out, size_t capacity) {
  using namespace ddt;
  CFunctions& f = *s.functions;
  RecursiveGuard g(f.lock());
  const uint16_t* raw = f.filteredRaw();
  if (!f.isSetUp() || !f.hasFrame() || !raw) return fail(BRX_ERR_NO_FRAME, size_t(0));
  const uint32_t w = uint32_t(f.width()), h = uint32_t(f.height());
  const size_t bytes = size_t(imageBytes(w, h));
  // The size is taken again under the lock. A caller such as BRX_SaveDDT measured its buffer
  // before that, and the set-up may have changed since.
  if (capacity < bytes) return fail(BRX_ERR_ARGUMENT, size_t(0));
  const TemperatureConverter& c = f.converter();
  // Fields not set below rely on these zeros; ddt::compress, for one, refuses an image whose
  // compressed flag is not 0.
  std::memset(out, 0, kHeaderSize);
  putAt<uint32_t>(out, off::kHeaderSize, kHeaderSize);
  putAt<uint32_t>(out, off::kVersion, c.radianceCoded() ? kVersionRadiance : kVersionLinear);
  putAt<uint32_t>(out, off::kWidth, w);
  putAt<uint32_t>(out, off::kHeight, h);
  putAt<int32_t>(out, off::kRawScale, c.rawScale());
  putAt<int32_t>(out, off::kRawOffset, c.rawOffset());
  std::memcpy(out + off::kFrameValues, s.frameValues, 16);
  putAt<uint32_t>(out, off::kTypeWord, s.camInfo.typeWord);
  putAt<uint32_t>(out, off::kSubType, s.camInfo.subType);
  std::memcpy(out + off::kTypeName, s.camInfo.typeName, sizeof s.camInfo.typeName);
  // The last byte is left out, so the zero from the memset ends the name.
  std::memcpy(out + off::kName, s.camInfo.name, sizeof s.camInfo.name - 1);
  putAt<int64_t>(out, off::kTime, s.frameTime);
  putAt<uint32_t>(out, off::kModel, s.modelNumber);
  putAt<float>(out, off::kPlayback3, s.playbackValue3);
  putAt<double>(out, off::kPlayback1, s.playbackValue1);
  putAt<double>(out, off::kPlayback2, s.playbackValue2);
  if (c.hasCalibration()) std::memcpy(out + off::kCalibration, c.calibration().bytes.data(), kCalibrationBytes);
  writeDisplayValues(s, out + off::kDisplay);
  putAt<int32_t>(out, off::kAvgRefTemp, c.avgRefTemp());
  putAt<float>(out, off::kAvgCoeff, c.avgCoeff());
  putAt<int32_t>(out, off::kRadianceShift, c.radianceCoded() ? c.radianceShift() : 0);
  putAt<int32_t>(out, off::kDriftVariant, c.driftVariant());
  putAt<int32_t>(out, off::kTableSelector, c.tableSelector());
  putAt<int32_t>(out, off::kLatchedSecond, c.latchedSecondTemp());
  putAt<int32_t>(out, off::kLatchedFirst, c.latchedFirstTemp());
  // The filtered raw values follow the header directly, two bytes per pixel: 221184 bytes for 384
  // x 288.
  std::memcpy(out + kHeaderSize, raw, size_t(w) * h * 2);
  return bytes;
}

void cameraStatusBlock(ChannelSlot& s, uint8_t (&out)[32]) {
  // out is a reference to an array, so sizeof gives its 32 bytes and not the size of a pointer.
  static_assert(sizeof out == kStatusBlockSize, "status block size");
  std::memset(out, 0, sizeof out);
  const uint32_t keep = lastError();
  queryStatusBlock(*s.netComm, out, 500);
  setLastError(keep);
}

bool savePath(const wchar_t* path, std::string& out, SaveKind kind) {
  out = utf8FromWide(path);
  // A path that converts to an empty string goes to the dialog too, and out then holds the choice.
  if (out.empty() && !askSavePath(kind, out)) return fail(BRX_ERR_SOCKET, false);
  return true;
}

// Refuses in stages: arguments and channel state first, then the header, then the length of the
// pixel data. The slot's frame values and the processing are not touched until those tests have
// passed.
int loadDdtImage(uint32_t channel, OutputPara* para, const uint8_t* image, size_t size, NewFrameCallBack cb,
                 uint64_t user) {
  using namespace ddt;
  ChannelSlot* sp = checkedSlot(channel);
  if (!sp) return 0;
  ChannelSlot& s = *sp;
  if (!loadOutputParaValid(para) || !image || size <= kHeaderSize) return fail(BRX_ERR_ARGUMENT, 0);
  // A linked channel, or one whose stream or player still uses the frame buffer, keeps its frames.
  if (s.netComm->linked() || s.processing.load()) return fail(BRX_ERR_SOCKET, 0);
  s.userData.store(user);
  uint8_t h[kHeaderSize];
  // The size test above guarantees a full header here.
  std::memcpy(h, image, kHeaderSize);
  if (getAt<uint32_t>(h, off::kHeaderSize) != kHeaderSize) return fail(BRX_ERR_SOCKET, 0);
  const uint32_t w = getAt<uint32_t>(h, off::kWidth), ht = getAt<uint32_t>(h, off::kHeight);
  const uint32_t version = getAt<uint32_t>(h, off::kVersion);
  if (w == 0 || ht == 0 || w > kMaxWidth || ht > kMaxHeight) return fail(BRX_ERR_ARGUMENT, 0);
  fitOutputPara(*para, w, ht);
  s.outputPara = *para;
  // Width and height are already bounded at this point, and the image must hold every pixel they
  // promise; extra bytes after them are accepted.
  if (version < kVersionMin || version > kVersionMax || size < imageBytes(w, ht)) return fail(BRX_ERR_ARGUMENT, 0);

  s.modelNumber = getAt<uint32_t>(h, off::kModel);
  setLoadedCamInfo(s, *para, getAt<uint32_t>(h, off::kTypeWord), getAt<uint32_t>(h, off::kSubType),
                   reinterpret_cast<const char*>(h + off::kName), 31,
                   reinterpret_cast<const char*>(h + off::kTypeName), 7);
  // Kept because BRX_SaveBXT stores the display values of this header for a loaded frame, not the
  // channel's current ones.
  std::memcpy(s.loadedDdtHeader.data(), h, kHeaderSize);
  s.hasLoadedDdtHeader = true;

  CFunctions& f = *s.functions;
  const int32_t first = getAt<int32_t>(h, off::kFrameValues), second = getAt<int32_t>(h, off::kFrameValues + 4);
  {
  RecursiveGuard g(f.lock());
  std::memcpy(s.frameValues, h + off::kFrameValues, 16);
  s.frameTime = getAt<int64_t>(h, off::kTime);
  s.playbackValue1 = getAt<double>(h, off::kPlayback1);
  s.playbackValue2 = getAt<double>(h, off::kPlayback2);
  s.playbackValue3 = getAt<float>(h, off::kPlayback3);
  prepareLoadedProcessing(f);
  // Older versions are not read for display values, so the channel keeps its current ones.
  if (version >= kVersionLinear) applyDisplayValues(s, h + off::kDisplay);
  if (!f.SetUp(setupOf(*para))) return fail(BRX_ERR_SOCKET, 0);
  f.setDriftVariant(getAt<int32_t>(h, off::kDriftVariant));
  f.SelectRadianceTable(getAt<uint32_t>(h, off::kTableSelector));
  f.setAverageCorrection(getAt<int32_t>(h, off::kAvgRefTemp), getAt<float>(h, off::kAvgCoeff));
  f.setInternalTemps(first, second);
  // A zero in either latched value discards the pair, since one half is of no use alone. With
  // latchedFirst 3000 and latchedSecond 0, the frame's own two temperatures are latched and the
  // 3000 is ignored.
  const int32_t latchedSecond = getAt<int32_t>(h, off::kLatchedSecond),
                latchedFirst = getAt<int32_t>(h, off::kLatchedFirst);
  if (latchedSecond == 0 || latchedFirst == 0) f.setLatchedInternalTemps(first, second);
  else f.setLatchedInternalTemps(latchedFirst, latchedSecond);
  f.SetCalibration(h + off::kCalibration);
  // The coding tells how to read the raw values, so it has to be in place before ProcessFrame; if
  // it is refused, the pixels are not processed.
  if (!f.SetRawCoding(getAt<int32_t>(h, off::kRadianceShift), getAt<int32_t>(h, off::kRawScale),
                      getAt<int32_t>(h, off::kRawOffset)))
    return fail(BRX_ERR_SOCKET, 0);
  const uint8_t* pixels = image + kHeaderSize;
  const size_t n = size_t(w) * ht;
  // A caller's buffer may start at an odd address, where reading uint16_t through a pointer is
  // undefined, so such pixels are copied to aligned memory first.
  if (reinterpret_cast<uintptr_t>(pixels) % alignof(uint16_t) == 0) {
    f.ProcessFrame(reinterpret_cast<const uint16_t*>(pixels), true);
  } else {
    std::vector<uint16_t> aligned(n);
    std::memcpy(aligned.data(), pixels, n * 2);
    f.ProcessFrame(aligned.data(), true);
  }
  }
  // The block above has ended and released the lock, so the handler runs without it, on the thread
  // that asked for the load.
  if (cb) cb(channel, first, 0, 0, 2, user);
  return 1;
}

void stopCompressor(ChannelSlot& s) {
  std::shared_ptr<AsyncDdtCompressor> c;
  {
    std::lock_guard<std::mutex> g(s.compressorGuard);
    // The swap empties the slot at once: a second stop finds nothing to do, and a new compressor
    // can be installed while this one winds down. Joining under the guard would deadlock if one of
    // its threads were waiting for that guard.
    c.swap(s.compressor);
  }
  if (c) c->stop();
}

}  // namespace brx
