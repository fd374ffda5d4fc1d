// Measurement exports: the channel check, the processing lock (one frame and its statistics), the measurement.
#include "brx/brx_output.h"
#include "channel/channel_table.h"
#include "image/functions_conversion.h"
#include "measure/region_measure.h"
#include "net/camera_queries.h"
#include "platform/last_error.h"

using namespace brx;

namespace {

// Refers to the pixels without owning them, so the result is good only while the caller holds
// f.lock().
RawFrame frameOf(CFunctions& f) {
  return RawFrame{f.filteredRaw(), uint32_t(f.width()), uint32_t(f.height())};
}
RawStats statsOf(CFunctions& f) {
  const RawStatistics& r = f.rawStatistics();
  return RawStats{uint16_t(r.min), uint16_t(r.max), r.mean, r.minPos, r.maxPos};
}

// Writes *out on success only, so a failed measurement leaves the caller's structure as it was.
BRX_BOOL finish(uint32_t status, const TemperatureInfo& result, TemperatureInfo* out) {
  if (status) return fail(status, 0);
  *out = result;
  return 1;
}

}  // namespace

// Averages the pixels around (x, y) and returns the temperature itself, so failures are special
// values: 0x80000000 for a bad channel, kProbeOutside for a missing frame or a position past its
// end.
BRX_API int32_t BRX_GetTemperatureProbe(uint32_t channel, uint32_t x, uint32_t y, int32_t size) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return static_cast<int32_t>(0x80000000u);
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, kProbeOutside);
  // Computed in 64 bits, so large coordinates fail the range check instead of wrapping to a valid
  // position; at width 640, (10, 2) is 1290.
  const uint64_t pos = uint64_t{x} + uint64_t{y} * uint32_t(s->outputPara.fpaWidth > 0 ? s->outputPara.fpaWidth : f.width());
  const RawFrame frame = frameOf(f);
  if (pos >= frame.pixels()) return fail(BRX_ERR_ARGUMENT, kProbeOutside);
  return probeTemperature(frame, FunctionsConversion(f), uint32_t(pos), size);
}

BRX_API BRX_BOOL BRX_GetRectTemperatureInfo(uint32_t channel, uint32_t left, uint32_t top, uint32_t right,
                                            uint32_t bottom, TemperatureInfo* info) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!info) return fail(BRX_ERR_ARGUMENT, 0);
  CFunctions& f = *s->functions;
  TemperatureInfo r;
  {
    RecursiveGuard g(f.lock());
    if (f.hasFrame())
      return finish(measureRectangle(frameOf(f), statsOf(f), FunctionsConversion(f), left, top, right, bottom, r), r,
                    info);
  }
  if (!s->netComm->linked()) return fail(BRX_ERR_NO_FRAME, 0);
  // Without a frame of its own the channel asks the camera to measure; its answer is awaited without the
  // processing lock, so frames and BRX_LockFrame callers go on meanwhile.
  return queryRectTemperatures(*s->netComm, left, top, right, bottom, r, 500) ? finish(0, r, info) : 0;
}

// Needs a frame of the channel's own: unlike a rectangle, an ellipse is not handed to the camera,
// so a linked channel without a frame fails as well.
BRX_API BRX_BOOL BRX_GetEllipseTemperatureInfo(uint32_t channel, uint32_t left, uint32_t top, uint32_t right,
                                               uint32_t bottom, TemperatureInfo* info) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!info) return fail(BRX_ERR_ARGUMENT, 0);
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, 0);
  TemperatureInfo r;
  return finish(measureEllipse(frameOf(f), FunctionsConversion(f), left, top, right, bottom, r), r, info);
}

// Converts each sample and averages the temperatures, whereas BRX_GetLineTemperatureInfo averages
// raw values first, so the two averages of one line can differ.
BRX_API BRX_BOOL BRX_GetLineTemperatureInfo2(uint32_t channel, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                             TemperatureInfo* info) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!info) return fail(BRX_ERR_ARGUMENT, 0);
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, 0);
  TemperatureInfo r;
  return finish(measureLine(frameOf(f), FunctionsConversion(f), x0, y0, x1, y1, r), r, info);
}

// Fills profile with one temperature per sample and returns their number, or 0 on failure. size
// counts bytes, four per entry: 10 leaves room for 2 samples. A longer line is cut, and the
// temperatures in info then cover the written samples only.
BRX_API int32_t BRX_GetLineTemperatureInfo(uint32_t channel, int32_t* profile, int32_t size, TemperatureInfo* info,
                                           uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!info || !profile || size < 4) return fail(BRX_ERR_ARGUMENT, 0);
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, 0);
  // Starts from the caller's values because lineProfile sets the three temperatures but not minPos
  // and maxPos, which thus keep what the caller had there.
  TemperatureInfo r = *info;
  uint32_t n = 0;
  const uint32_t status =
      lineProfile(frameOf(f), FunctionsConversion(f), x0, y0, x1, y1, profile, uint32_t(size) / 4, r, &n);
  if (status) return fail(status, 0);
  *info = r;
  return int32_t(n);
}

BRX_API BRX_BOOL BRX_GetRgnTemperatureInfo(uint32_t channel, const uint32_t* positions, int32_t count,
                                           TemperatureInfo* info) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // count is tested while still signed; a negative one would turn into a huge length in the cast
  // below.
  if (!info || !positions || count < 1) return fail(BRX_ERR_ARGUMENT, 0);
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, 0);
  TemperatureInfo r;
  return finish(measureRegion(frameOf(f), FunctionsConversion(f), positions, uint32_t(count), r), r, info);
}
