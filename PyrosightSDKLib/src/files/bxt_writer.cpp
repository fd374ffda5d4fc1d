// BXT pictures: the FPA-size pseudo-colour picture as a complete BMP, then a 940-byte appendix of camera and
// display data, the frame's temperatures (int32 m°C per pixel) and the colour bar as a second small picture.
// Written whole under the processing lock, so picture, temperatures and bar belong to one frame.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "brx/brx_files.h"
#include "channel/channel_table.h"
#include "files/channel_files.h"
#include "files/ddt_format.h"
#include "image/bitmap.h"
#include "platform/atomic_file.h"
#include "platform/last_error.h"
#include "platform/le_bytes.h"

using namespace brx;

namespace {

constexpr uint32_t kAppendixSize = 940;

namespace bxt {
// Byte offsets inside the appendix, not in the file. From kModel to kCal36 the fields lie back to
// back, so a longer value would run into its neighbour: kModel at 12 has 44 bytes up to kTime at
// 56, and the 20 bytes there end at kTypeName, 76.
constexpr size_t kSize = 0, kVersion = 4, kCameraBlock = 8, kModel = 12, kTime = 56, kTypeName = 76, kName = 108,
                 kFrameValues = 140, kStatus = 156, kCal44 = 172, kCalName = 176, kCal32 = 208, kCal36 = 212,
                 kPlayback3 = 220, kPlayback1 = 224, kPlayback2 = 232, kDisplayBlock = 416, kDisplay = 420,
                 kTempPos = 652, kBarInfoPos = 660, kBarPixelsPos = 664, kTempWidth = 732, kTempHeight = 736,
                 kTempBytes = 740, kBarInfoSize = 748, kBarWidth = 752, kBarHeight = 756;
}

// Fills everything except the fields from kTempPos on, which stay zero until BRX_SaveBXT has
// worked out the file positions. The caller holds the processing lock, so the values read here
// describe the frame being saved.
void fillAppendix(ChannelSlot& s, uint8_t* a) {
  CFunctions& f = *s.functions;
  std::memset(a, 0, kAppendixSize);
  putAt<uint32_t>(a, bxt::kSize, kAppendixSize);
  putAt<uint32_t>(a, bxt::kVersion, 0x10000);
  putAt<uint32_t>(a, bxt::kCameraBlock, 408);
  std::snprintf(reinterpret_cast<char*>(a + bxt::kModel), 44, "%d", int(s.modelNumber));
  const time_t t = time_t(s.frameTime);
  struct tm local;
  // The format gives 19 characters, which with the terminator fill the 20-byte field exactly. If
  // the local time cannot be worked out, the field stays zero.
  if (localtime_r(&t, &local)) std::strftime(reinterpret_cast<char*>(a + bxt::kTime), 20, "%Y-%m-%d %H:%M:%S", &local);
  std::memcpy(a + bxt::kTypeName, s.camInfo.typeName, sizeof s.camInfo.typeName);
  std::memcpy(a + bxt::kName, s.camInfo.name, sizeof s.camInfo.name);
  // Byte 139 is the last of the 32-byte name field; clearing it ends the name there whatever the
  // slot holds.
  a[bxt::kName + 31] = 0;
  std::memcpy(a + bxt::kFrameValues, s.frameValues, 16);
  uint8_t status[32];
  cameraStatusBlock(s, status);
  // Bytes 12 to 27 of the 32-byte status block are kept; they are zero when the camera gave no
  // answer.
  std::memcpy(a + bxt::kStatus, status + 12, 16);
  const TemperatureConverter& c = f.converter();
  // Without a calibration these four fields keep the zeros of the memset. With one, bytes 0 to 39
  // and 44 to 47 of it are stored, the last four in front of the others.
  if (c.hasCalibration()) {
    const uint8_t* cal = c.calibration().bytes.data();
    std::memcpy(a + bxt::kCal44, cal + 44, 4);
    std::memcpy(a + bxt::kCalName, cal, 32);
    std::memcpy(a + bxt::kCal32, cal + 32, 4);
    std::memcpy(a + bxt::kCal36, cal + 36, 4);
  }
  putAt<float>(a, bxt::kPlayback3, s.playbackValue3);
  putAt<double>(a, bxt::kPlayback1, s.playbackValue1);
  putAt<double>(a, bxt::kPlayback2, s.playbackValue2);
  putAt<uint32_t>(a, bxt::kDisplayBlock, 232);
  // A frame loaded from a DDT image shows that image's own display values; any other frame the channel's.
  if (!s.bxtStream->playing() && s.hasLoadedDdtHeader &&
      getAt<uint32_t>(s.loadedDdtHeader.data(), ddt::off::kVersion) >= ddt::kVersionLinear)
    std::memcpy(a + bxt::kDisplay, s.loadedDdtHeader.data() + ddt::off::kDisplay, ddt::off::kDisplayBytes);
  else
    writeDisplayValues(s, a + bxt::kDisplay);
}

}  // namespace

// Builds or checks each part before the target is opened, so running out of memory or an oversized
// file is reported without touching the disk.
BRX_API BRX_BOOL BRX_SaveBXT(uint32_t channel, const wchar_t* path) {
  ChannelSlot* sp = checkedSlot(channel);
  if (!sp) return 0;
  ChannelSlot& s = *sp;
  CFunctions& f = *s.functions;
  RecursiveGuard g(f.lock());
  if (!f.isSetUp() || !f.hasFrame()) return fail(BRX_ERR_NO_FRAME, 0);
  std::string file;
  if (!savePath(path, file, SaveKind::Bxt)) return 0;
  // image8() and the colour bar are written as they stand, so a mapping marked invalid has to be
  // rendered again first.
  if (f.statInt(stats::kMappingValid) == 0) f.Rerender();
  const ProcessingSetup& st = f.setup();
  const uint32_t w = uint32_t(st.fpaWidth), h = uint32_t(st.fpaHeight);
  const uint32_t barW = uint32_t(st.barWidth), barH = uint32_t(st.barHeight);
  const size_t n = size_t(w) * h;

  std::vector<int32_t> temps;
  try {
    temps.resize(n);
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  const uint16_t* raw = f.filteredRaw();
  // Pixel i lands at tempPos + 4 * i in the file, in the same order as the raw values.
  for (size_t i = 0; i < n; ++i) temps[i] = f.RawToTemperature(raw[i], int64_t(i), true);

  uint8_t head[kBmpFileHeaderSize];
  bmpFileHeader(head, n);
  uint8_t appendix[kAppendixSize];
  fillAppendix(s, appendix);
  const uint64_t bmpSize = kBmpPixelOffset + n;
  // Each position is the end of the part before it. For 384 x 288, n is 110592: the temperatures
  // start 940 bytes after the picture and take 442368 bytes, so the bar's info starts 443308 bytes
  // after the picture.
  const uint64_t tempPos = bmpSize + kAppendixSize, barInfoPos = tempPos + n * 4,
                 barPixelsPos = barInfoPos + sizeof(BitmapInfo);
  // The appendix holds positions as 32-bit values. This sum is the file's end and the largest of
  // them, so one test, done in 64 bits, covers every cast below.
  if (barPixelsPos + uint64_t(barW) * barH > 0xFFFFFFFFu) return fail(BRX_ERR_ARGUMENT, 0);
  putAt<uint32_t>(appendix, bxt::kTempPos, uint32_t(tempPos));
  putAt<uint32_t>(appendix, bxt::kBarInfoPos, uint32_t(barInfoPos));
  putAt<uint32_t>(appendix, bxt::kBarPixelsPos, uint32_t(barPixelsPos));
  putAt<uint32_t>(appendix, bxt::kTempWidth, w);
  putAt<uint32_t>(appendix, bxt::kTempHeight, h);
  putAt<uint32_t>(appendix, bxt::kTempBytes, uint32_t(n * 4));
  putAt<uint32_t>(appendix, bxt::kBarInfoSize, sizeof(BitmapInfo));
  putAt<uint32_t>(appendix, bxt::kBarWidth, barW);
  putAt<uint32_t>(appendix, bxt::kBarHeight, barH);

  ImageOutput& o = f.imageOutput();
  AtomicFile out;
  // The writes must follow the order in which the positions were added up. The chain stops at the
  // first failure, so commit() runs only after each part has been written.
  const bool ok = out.open(file) && out.write(head, sizeof head) && out.write(&o.imageInfo(), sizeof(BitmapInfo)) &&
                  out.write(f.image8(), n) && out.write(appendix, sizeof appendix) &&
                  out.write(temps.data(), n * 4) && out.write(&o.barInfo(), sizeof(BitmapInfo)) &&
                  out.write(f.colourBar(), size_t(barW) * barH) && out.commit();
  return ok ? 1 : fail(BRX_ERR_FILE, 0);
}
