// Image output and contrast exports: the channel check, the processing lock, then the channel's image output.
#include <cwchar>
#include <string>

#include "brx/brx_output.h"
#include "channel/channel_table.h"
#include "files/channel_files.h"
#include "image/functions_conversion.h"
#include "net/commands_control.h"
#include "platform/last_error.h"
#include "video/video_snapshot.h"

using namespace brx;

namespace {

// A setter's change shows at once on a held frame of an unlinked channel; a linked one shows it with the next.
void rerenderIfHeld(ChannelSlot& s) {
  // Setters call this last, under the processing lock, so that the render already reads the new
  // setting.
  if (!s.netComm->linked()) s.functions->Rerender();
}

// Borrowed pointers into the channel's own buffers and headers. Whoever needs a stable picture
// copies it while holding the processing lock. At one byte per pixel, `bytes` is simply width
// times height.
struct Picture {
  const uint8_t* pixels;
  const BitmapInfo* info;
  size_t bytes;
};

// 0 image8, 1 output picture, 2 colour bar.
Picture pictureOf(CFunctions& f, int which) {
  const ProcessingSetup& s = f.setup();
  ImageOutput& o = f.imageOutput();
  switch (which) {
    case 0: return {f.image8(), &o.imageInfo(), size_t(s.fpaWidth) * size_t(s.fpaHeight)};
    case 1: return {f.outputImage(), &o.outputInfo(), size_t(s.outputWidth) * size_t(s.outputHeight)};
    // Each value other than 0 and 1 ends up here, so a `which` that comes from a caller has to be
    // range-checked first, as BRX_SaveBMP does.
    default: return {f.colourBar(), &o.barInfo(), size_t(s.barWidth) * size_t(s.barHeight)};
  }
}

// Hands out the channel's own pixels and header without copying, so the caller must not free them.
// copyPicture is the counterpart that fills a caller's buffer under the lock.
BRX_BOOL pointers(uint32_t channel, int which, const uint8_t** pixels, const void** info) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!pixels || !info) return fail(BRX_ERR_ARGUMENT, 0);
  CFunctions& f = *s->functions;
  if (!f.hasFrame()) return fail(BRX_ERR_NO_FRAME, 0);
  const Picture p = pictureOf(f, which);
  *pixels = p.pixels;
  *info = p.info;
  return 1;
}

// The buffer receives the bitmap header with its colours, directly followed by the pixels. A 640 x
// 480 output picture therefore needs 307200 bytes plus sizeof(BitmapInfo).
BRX_BOOL copyPicture(uint32_t channel, int which, void* buffer, int32_t length) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NO_FRAME, 0);
  const Picture p = pictureOf(f, which);
  // The sign is tested before the cast, because a negative length would turn into a huge size_t
  // and pass the size test.
  if (!buffer || length < 0 || size_t(length) < p.bytes + sizeof(BitmapInfo)) return fail(BRX_ERR_ARGUMENT, 0);
  std::memcpy(buffer, p.info, sizeof(BitmapInfo));
  std::memcpy(static_cast<uint8_t*>(buffer) + sizeof(BitmapInfo), p.pixels, p.bytes);
  return 1;
}

}  // namespace

BRX_API void BRX_SetColorPalette(uint32_t channel, int32_t palette) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  // A bad index selects palette 0 instead of failing. That includes 12 and 13, which can be built
  // but are not offered to callers.
  if (palette < 0 || palette >= kCallerPalettes) palette = 0;
  RecursiveGuard g(s->functions->lock());
  // The slot keeps the index as well as the image output. No new render is needed, since a palette
  // changes the colours in the headers and not the pixel values.
  s->palette = palette;
  s->functions->imageOutput().setPalette(palette);
}

BRX_API BRX_BOOL BRX_SetFixedEnlargePara(uint32_t channel, int32_t lowTemp, int32_t highTemp, int32_t lowGrey,
                                         int32_t highGrey) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  RecursiveGuard g(s->functions->lock());
  // A refused mapping leaves the settings as they were, so the function returns before any new
  // render.
  if (!s->functions->imageOutput().setFixedMapping(lowTemp, highTemp, lowGrey, highGrey))
    return fail(BRX_ERR_ARGUMENT, 0);
  rerenderIfHeld(*s);
  return 1;
}

BRX_API BRX_BOOL BRX_SetSubsectionEnlargePara(uint32_t channel, int32_t lowTemp, int32_t highTemp, int32_t lowGrey,
                                              int32_t highGrey) {
  return BRX_SetFixedEnlargePara(channel, lowTemp, highTemp, lowGrey, highGrey);
}

BRX_API void BRX_SetAutoEnlargePara(uint32_t channel, int32_t minSpan, int32_t brightness, int32_t contrast) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  RecursiveGuard g(s->functions->lock());
  s->functions->imageOutput().setAutoMapping(minSpan, brightness, contrast);
  rerenderIfHeld(*s);
}

BRX_API void BRX_SetIsothermalParaEx(uint32_t channel, int32_t low, int32_t high, int32_t red, int32_t green,
                                     int32_t blue) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  RecursiveGuard g(s->functions->lock());
  // The casts keep the low 8 bits of each colour part, so 256 becomes 0.
  s->functions->imageOutput().setIsotherm(low, high, uint8_t(red), uint8_t(green), uint8_t(blue));
  rerenderIfHeld(*s);
}

BRX_API void BRX_SetIsothermalPara(uint32_t channel, int32_t low, int32_t high) {
  BRX_SetIsothermalParaEx(channel, low, high, 0, 255, 0);
}

BRX_API void BRX_SetDetailEnhancement(uint32_t channel, int32_t level, int32_t algorithm) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  RecursiveGuard g(s->functions->lock());
  s->functions->imageOutput().setDetail(level, algorithm);
  rerenderIfHeld(*s);
}

BRX_API BRX_BOOL BRX_GetOutputBMPdata(uint32_t channel, const uint8_t** pixels, const void** bitmapInfo) {
  return pointers(channel, 1, pixels, bitmapInfo);
}

BRX_API BRX_BOOL BRX_GetOutputBMPdata_copy(uint32_t channel, void* buffer, int32_t length) {
  return copyPicture(channel, 1, buffer, length);
}

BRX_API BRX_BOOL BRX_GetOutputColorBardata(uint32_t channel, const uint8_t** pixels, const void** bitmapInfo) {
  return pointers(channel, 2, pixels, bitmapInfo);
}

BRX_API BRX_BOOL BRX_GetOutputColorBardata_copy(uint32_t channel, void* buffer, int32_t length) {
  return copyPicture(channel, 2, buffer, length);
}

BRX_API BRX_BOOL BRX_GetOutputBMPdataRGB24(uint32_t channel, void* buffer, int32_t length, int32_t order) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NO_FRAME, 0);
  const Picture p = pictureOf(f, 1);
  // The output is bare pixels without a header, three bytes for each 8-bit pixel: 640 x 480 needs
  // 921600 bytes.
  if (!buffer || length < 0 || size_t(length) < 3 * p.bytes) return fail(BRX_ERR_ARGUMENT, 0);
  // The colours come from the picture's header and not from the palette index, so an applied
  // isotherm shows up here too.
  toRgb24(p.pixels, p.bytes, p.info->colors, order != 0, static_cast<uint8_t*>(buffer));
  return 1;
}

BRX_API BRX_BOOL BRX_SaveBMP(uint32_t channel, int32_t picture, const wchar_t* path) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // A ready video picture takes precedence, and `picture` is then ignored.
  if (videoPictureReady(*s->frameHolder)) return saveVideoSnapshotOf(*s->frameHolder, path);
  CFunctions& f = *s->functions;
  std::vector<uint8_t> pixels;
  BitmapInfo info;
  {
    // The picture is copied in this block so that the lock is released before the save dialog and
    // the file writing, which may take long.
    RecursiveGuard g(f.lock());
    if (!f.isSetUp() || !f.hasFrame()) return fail(BRX_ERR_NO_FRAME, 0);
    if (picture < 0 || picture > 2) return fail(BRX_ERR_ARGUMENT, 0);
    // Without a valid mapping the 8-bit picture has not been drawn from this frame, so it is
    // rendered before the copy.
    if (picture == 0 && f.statInt(stats::kMappingValid) == 0) f.Rerender();
    const Picture p = pictureOf(f, picture);
    if (!p.pixels) return fail(BRX_ERR_SOCKET, 0);
    // Running out of memory is turned into an error code here, so the exception does not leave
    // through the exported function.
    try {
      pixels.assign(p.pixels, p.pixels + p.bytes);
    } catch (const std::bad_alloc&) {
      return fail(BRX_ERR_NO_MEMORY, 0);
    }
    info = *p.info;
  }
  std::string file;
  if (!savePath(path, file, SaveKind::Bitmap)) return 0;  // an empty path asks the save dialog
  if (!saveBmpFile(file, info, pixels.data(), pixels.size())) return fail(BRX_ERR_FILE, 0);
  return 1;
}

BRX_API int32_t BRX_RevisedTemp2Gray(uint32_t channel, int32_t temperature) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return -1;
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  // -1 stands for a refused channel and -2 for a missing frame, so callers can tell both from a
  // grey value.
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, -2);
  return greyOfTemperature(temperature, f.imageOutput().map(), uint16_t(f.rawStatistics().max),
                           FunctionsConversion(f));
}

BRX_API BRX_BOOL BRX_GetApproximateGray2TemperatureLUT(uint32_t channel, int32_t* values, int32_t size) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!values || size < 1024) return fail(BRX_ERR_ARGUMENT, 0);
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return 0;
  greyToTemperatureTable(f.imageOutput().settings(), f.imageOutput().map(), f.statInt(stats::kMapBottom),
                         f.statInt(stats::kMapTop), values);
  return 1;
}

BRX_API void BRX_SetEnhancedROI(uint32_t channel, int32_t strength, uint32_t left, uint32_t top, uint32_t right,
                                uint32_t bottom) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  // The region is also sent over the channel's connection, so an unlinked channel is refused
  // before anything is stored.
  if (!s->netComm->linked()) return fail(BRX_ERR_NOT_LINKED);
  const uint32_t w = s->camInfo.fpaWidth, h = s->camInfo.fpaHeight;
  // Both corners belong to the region: left 10 and right 19 cover ten columns. That is why `right`
  // and `bottom` must stay below the frame size and why the area below adds 1 to each side.
  if (left > right || right >= w || top > bottom || bottom >= h) return fail(BRX_ERR_ARGUMENT);
  const uint32_t m = (right - left + 1) * (bottom - top + 1);
  const int32_t weight = enhancedRegionWeight(w * h, m, strength);
  {
    // Only the stored setting needs the lock. It is released before the send, so the network
    // cannot hold up frame processing.
    RecursiveGuard g(s->functions->lock());
    s->functions->imageOutput().setEnhancedRegion(left, top, right, bottom, weight);
  }
  sendEnhancedRegion(*s->netComm, left, top, right, bottom, weight);
}
