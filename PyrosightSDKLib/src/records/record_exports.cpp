// Exports that only read the channel's camera records.
#include <cstring>

#include "brx/brx_records.h"
#include "channel/channel_table.h"
#include "platform/last_error.h"

using namespace brx;

BRX_API void BRX_GetCamInfo(uint32_t channel, void* buffer, int32_t length) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  // sizeof is cast to signed so that a negative length is refused instead of turning into a huge
  // unsigned one.
  if (!buffer || length < static_cast<int32_t>(sizeof(CamInfo))) return fail(BRX_ERR_ARGUMENT);
  std::memcpy(buffer, &s->camInfo, sizeof(CamInfo));
}

BRX_API void BRX_GetCamInfoEx(uint32_t channel, void* buffer, int32_t length) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  if (!buffer || length < static_cast<int32_t>(sizeof(CamInfoEx))) return fail(BRX_ERR_ARGUMENT);
  CamInfoEx ex;
  // The whole struct is copied out byte for byte, so padding and unset fields must not carry stack
  // contents.
  std::memset(&ex, 0, sizeof ex);
  // The frame's values as one frame left them: the decode thread writes them under the processing lock.
  RecursiveGuard g(s->functions->lock());
  ex.info = s->camInfo;
  ex.modelNumber = s->modelNumber;
  ex.internalTemp = s->frameValues[0];
  ex.secondTemp = s->frameValues[1];
  ex.frameValue3 = s->frameValues[2];
  ex.frameValue4 = s->frameValues[3];
  ex.frameTime = s->frameTime;
  ex.playbackValue1 = s->playbackValue1;
  ex.playbackValue2 = s->playbackValue2;
  ex.playbackValue3 = s->playbackValue3;
  ex.palette = s->palette;
  ex.visibleWidth = s->visibleWidth;
  ex.visibleHeight = s->visibleHeight;
  // Runs after the slot's values are in place, so whatever it writes wins. The processing lock is
  // still held here, and its guard is recursive.
  s->functions->fillCamInfoEx(ex);
  // The caller's buffer is written once, from the finished local copy, and needs no particular
  // alignment.
  std::memcpy(buffer, &ex, sizeof ex);
}
