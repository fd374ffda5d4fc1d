// Exports of temperatures, fix parameters and per-frame processing results.
#include <cstring>

#include "brx/brx_processing.h"
#include "channel/channel_table.h"
#include "platform/last_error.h"

using namespace brx;

namespace {
// A linked camera gets the stored record and mode too.
void sendFixParaToCamera(ChannelSlot& s, const FixPara& p, int32_t mode) {
  // An unlinked camera is skipped without touching the last error, so setting the record on an
  // offline channel still counts as success.
  if (!s.netComm->linked()) return;
  uint8_t msg[52];
  const uint32_t word = 0x5BB5B578u;
  // The 52 bytes are the word at offset 0, the mode at 4 and the 44-byte record at 8. A change in
  // the size of FixPara means changing both the copy length and the buffer.
  std::memcpy(msg, &word, 4);
  std::memcpy(msg + 4, &mode, 4);
  std::memcpy(msg + 8, &p, 44);
  const uint32_t keep = lastError();  // the send's outcome is not the export's
  s.netComm->sendToCamera(msg, sizeof msg, true);
  setLastError(keep);
}
}  // namespace

BRX_API BRX_BOOL BRX_GetTemperatureData(uint32_t channel, int32_t* data, int32_t size, BRX_BOOL fix) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  CFunctions& f = *s->functions;
  // Held through the whole loop, so frame, dimensions and emissivity all belong to the same
  // moment.
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, 0);
  if (!data || size < 0) return fail(BRX_ERR_ARGUMENT, 0);
  const uint16_t* raw = f.filteredRaw();
  // size counts bytes, not values: 10 gives 2 temperatures, and 0 succeeds without writing.
  // Entries beyond the frame's last pixel stay untouched.
  const int64_t n = std::min<int64_t>(size / 4, int64_t(f.width()) * f.height());
  const float e = f.fixPara().emissivity;
  for (int64_t i = 0; i < n; ++i) {
    const int32_t t = f.RawToTemperature(raw[i], i, true);
    data[i] = fix ? f.FixTemperature(t, e) : t;
  }
  return 1;
}

// Converts no pixel on its own: it takes the frame's minimum and maximum temperatures and spreads
// the raw values linearly between them. With fix set, the emissivity correction is applied to
// these two ends only, so values in between are approximations of what BRX_GetTemperatureData
// gives.
BRX_API BRX_BOOL BRX_GetTemperatureData_Raw(uint32_t channel, int32_t* data, int32_t size, BRX_BOOL fix) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!data || size <= 4) return fail(BRX_ERR_ARGUMENT, 0);
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, 0);
  const uint16_t* raw = f.filteredRaw();
  const int64_t pixels = int64_t(f.width()) * f.height();
  int32_t tMin = f.statInt(stats::kMin), tMax = f.statInt(stats::kMax);
  const int32_t minPos = f.statInt(stats::kMinPos), maxPos = f.statInt(stats::kMaxPos);
  if (fix) {
    tMin = f.FixTemperature(tMin, f.fixPara().emissivity);
    tMax = f.FixTemperature(tMax, f.fixPara().emissivity);
  }
  // A position outside the frame counts as raw 0. If that leaves no rising range, the flat branch
  // below takes over and nothing is divided by zero.
  const int64_t rawMin = minPos >= 0 && minPos < pixels ? raw[minPos] : 0;
  const int64_t rawMax = maxPos >= 0 && maxPos < pixels ? raw[maxPos] : 0;
  const int64_t n = std::min<int64_t>(size / 4, pixels);
  if (rawMin < rawMax) {
    // Slope in m°C per raw step with 32 fraction bits. For 20000 to 30000 m°C over raw 1000 to
    // 3000 it is 5 << 32, so raw 1500 becomes 20000 + 2500 = 22500.
    const int64_t l = (int64_t(tMax - tMin) << 32) / (rawMax - rawMin);
    for (int64_t i = 0; i < n; ++i) data[i] = int32_t(tMin + (((int64_t(raw[i]) - rawMin) * l) >> 32));
  } else {
    for (int64_t i = 0; i < n; ++i) data[i] = tMin;
  }
  return 1;
}

BRX_API int32_t BRX_FixTemperature(uint32_t channel, int32_t t, float emissivity, int32_t x, int32_t y) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return t;
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  // The pixel is only checked against the frame, it does not enter the result. Every failure hands
  // t back unchanged, so the return value alone does not show an error.
  if (x < 0 || y < 0 || x >= f.width() || y >= f.height()) return fail(BRX_ERR_ARGUMENT, t);
  if (!f.hasFrame()) return fail(BRX_ERR_NO_FRAME, t);
  return f.FixTemperature(t, emissivity);
}

BRX_API BRX_BOOL BRX_GetFixPara(uint32_t channel, FixPara* record) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!record) return fail(BRX_ERR_ARGUMENT, 0);
  RecursiveGuard g(s->functions->lock());
  *record = s->functions->fixPara();
  return 1;
}

BRX_API float BRX_SetFixPara(uint32_t channel, const FixPara* record, int32_t fixMode) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!record) return fail(BRX_ERR_ARGUMENT, 0.0f);
  FixPara stored;
  float tau;
  {
    RecursiveGuard g(s->functions->lock());
    tau = s->functions->SetFixPara(*record, fixMode);
    // Read back under the same lock, so the camera gets the record as the channel holds it. The
    // lock is released before the send, which therefore does not hold up frame processing.
    stored = s->functions->fixPara();
  }
  sendFixParaToCamera(*s, stored, fixMode);
  return tau;
}

BRX_API int32_t BRX_RevisedTemp2InnerTemp(uint32_t channel, int32_t t) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return -1;
  CFunctions& f = *s->functions;
  RecursiveGuard g(f.lock());
  if (!f.hasFrame()) return fail(BRX_ERR_NOT_LINKED, -2);
  // The cast keeps the low 16 bits, so a result lies in 0..65535 and cannot be mistaken for the
  // failures -1 and -2.
  return int32_t(uint16_t(f.RawForTemperature(t)));
}

BRX_API const uint16_t* BRX_GetFilteredRaw(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return nullptr;
  RecursiveGuard g(s->functions->lock());
  if (!s->functions->hasFrame()) return fail<const uint16_t*>(BRX_ERR_NO_FRAME, nullptr);
  return s->functions->filteredRaw();
}

BRX_API const FrameStatisticalData* BRX_GetFrameStatisticalData(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return nullptr;
  return &s->functions->statistics();
}

BRX_API BRX_BOOL BRX_UseTemperatureMask(uint32_t channel, BRX_BOOL on) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  return s->functions->UseTemperatureMask(on != 0);
}

BRX_API BRX_BOOL BRX_IsUsingTemperatureMask(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  RecursiveGuard g(s->functions->lock());
  return s->functions->isSetUp() && s->functions->maskOn() ? 1 : 0;
}

BRX_API void BRX_SetEXLevel(uint32_t channel, int32_t level, int32_t centreX, int32_t centreY) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  s->functions->SetZoom(level, centreX, centreY);
}

BRX_API int32_t BRX_GetEXLevel(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  RecursiveGuard g(s->functions->lock());
  return s->functions->zoomLevel();
}
