// FIR files: saving the current frame's temperatures and loading them back as raw values of a standard coding.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <vector>

#include "brx/brx_files.h"
#include "channel/channel_table.h"
#include "files/channel_files.h"
#include "files/file_source.h"
#include "files/fir_format.h"
#include "platform/atomic_file.h"
#include "platform/last_error.h"
#include "platform/le_bytes.h"
#include "platform/wide_path.h"

using namespace brx;

// Builds the complete file in memory, then hands it to AtomicFile in one write. The processing
// lock is held until return, file output included.
BRX_API BRX_BOOL BRX_SaveFIR(uint32_t channel, const wchar_t* path) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.isSetUp() || !f.hasFrame()) return fail(BRX_ERR_NO_FRAME, 0);
  std::string file;
  if (!savePath(path, file, SaveKind::Fir)) return 0;
  const uint32_t w = uint32_t(f.width()), h = uint32_t(f.height());
  const size_t n = size_t(w) * h;
  const FixPara& p = f.fixPara();
  fir::Header head;
  head.windowTransmittance = p.windowTransmittance;
  head.emissivity = p.emissivity;
  head.distance = p.distance;
  head.ambientTemp = p.ambientTemp;
  head.humidity = p.humidity;
  head.width = w;
  head.height = h;
  std::vector<uint8_t> bytes;
  try {
    // Two bytes per pixel behind the header: 640 x 480 takes 614,464 bytes.
    bytes.resize(fir::kHeaderSize + n * 2);
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  fir::writeHeader(head, bytes.data());
  const uint16_t* raw = f.filteredRaw();
  if (!raw) return fail(BRX_ERR_NOT_LINKED, 0);
  // Each filtered raw value becomes m°C with its pixel index passed along, then hundredths: 36,504
  // m°C is stored as 3650.
  for (size_t i = 0; i < n; ++i)
    putAt<int16_t>(bytes.data(), fir::kHeaderSize + 2 * i, fir::valueOf(f.RawToTemperature(raw[i], int64_t(i), true)));
  AtomicFile out;
  if (!out.open(file) || !out.write(bytes.data(), bytes.size()) || !out.commit()) return fail(BRX_ERR_FILE, 0);
  return 1;
}

BRX_API BRX_BOOL BRX_LoadFIR(uint32_t channel, OutputPara* outputPara, const wchar_t* path,
                             NewFrameCallBack callback, uint64_t userData) {
  ChannelSlot* sp = checkedSlot(channel);
  if (!sp) return 0;
  ChannelSlot& s = *sp;
  // Loading replaces the channel's frame buffer and processing setup, so it is refused while the
  // channel is linked or processing.
  if (s.netComm->linked() || s.processing.load()) return fail(BRX_ERR_SOCKET, 0);
  if (!loadOutputParaValid(outputPara)) return fail(BRX_ERR_ARGUMENT, 0);
  FileSource file;
  if (!file.open(utf8FromWide(path))) return fail(BRX_ERR_FILE, 0);
  // A longer file is read up to the cap. The header check then gets this capped length, so the
  // pixels must fit inside what was read.
  const size_t length = size_t(std::min<uint64_t>(file.size(), fir::kMaxFileBytes));
  // Swapping with an empty vector frees the old storage before the new buffer is allocated, so the
  // two are not held together.
  std::vector<uint8_t>().swap(s.frameBuffer);
  try {
    s.frameBuffer.resize(length);
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  fir::Header head;
  if (!file.readAt(0, s.frameBuffer.data(), length) || !fir::readHeader(s.frameBuffer.data(), length, head))
    return fail(BRX_ERR_FILE, 0);
  fitOutputPara(*outputPara, head.width, head.height);
  s.outputPara = *outputPara;
  s.modelNumber = 0;
  char name[32];
  std::snprintf(name, sizeof name, "FIR-%d*%d", int(head.width), int(head.height));
  setLoadedCamInfo(s, *outputPara, 0, 0, name, 31, "FIR", 7);
  s.hasLoadedDdtHeader = false;
  s.userData.store(userData);

  CFunctions& f = *s.functions;
  {
    RecursiveGuard g(f.lock());
    // The FIR header carries no internal temperatures, so a fixed pair stands in. The same 20000
    // and 20500 go to the setters below, and 20000 goes to the callback.
    s.frameValues[0] = 20000;
    s.frameValues[1] = 20500;
    s.frameValues[2] = s.frameValues[3] = 0;
    s.frameTime = int64_t(std::time(nullptr));
    s.playbackValue1 = s.playbackValue2 = 0;
    s.playbackValue3 = 0;
    prepareLoadedProcessing(f);
    ImageOutput& o = f.imageOutput();
    o.setAutoMapping(5, 0, 0);
    s.palette = 2;
    o.setPalette(2);
    // Starting from a copy keeps the current value of any parameter that is not assigned below.
    FixPara p = f.fixPara();
    p.emissivity = head.emissivity;
    p.ambientTemp = head.ambientTemp;
    p.windowTransmittance = head.windowTransmittance;
    p.distance = head.distance;
    p.humidity = head.humidity;
    p.visibility = 20.0f;
    p.rainfall = p.snowfall = p.gainCorrection = p.offsetCorrection = 0.0f;
    // Saved and put back so that an error code set inside SetFixPara does not reach the caller as
    // the result of this load.
    const uint32_t keep = lastError();
    f.SetFixPara(p, f.fixMode());
    setLastError(keep);
    if (!f.SetUp(setupOf(*outputPara))) return fail(BRX_ERR_SOCKET, 0);
    f.setDriftVariant(0);
    f.SelectRadianceTable(7);
    f.setAverageCorrection(0, 0.0f);
    f.setInternalTemps(20000, 20500);
    f.setLatchedInternalTemps(20000, 20500);
    // The coding has to be in place before the loop, which uses TemperatureToRaw to produce values
    // in it.
    if (!f.SetRawCoding(4, 8, -50000)) return fail(BRX_ERR_SOCKET, 0);
    const size_t n = size_t(head.width) * head.height;
    uint8_t* px = s.frameBuffer.data() + fir::kHeaderSize;
    std::vector<uint16_t> raw(n);
    for (size_t i = 0; i < n; ++i) {
      // Hundredths go back to m°C by the factor 10, so 3650 becomes 36,500. The clamp comes before
      // the narrowing, which would otherwise wrap a result outside 16 bits.
      const int32_t v = getAt<int16_t>(px, 2 * i);
      raw[i] = uint16_t(std::clamp(f.TemperatureToRaw(10 * v), 0, 65535));
      // Overwrites the temperature in place, which works because it has just been read. Afterwards
      // the channel's buffer holds raw values behind the 64-byte header.
      putAt<uint16_t>(px, 2 * i, raw[i]);
    }
    f.ProcessFrame(raw.data(), true);
  }
  // Called after the inner scope has released the lock taken there.
  if (callback) callback(channel, 20000, 0, 0, 2, userData);
  return 1;
}
