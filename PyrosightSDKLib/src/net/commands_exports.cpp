// Camera-control exports: the channel check, then the command operation.
#include <algorithm>

#include "brx/brx_output.h"
#include "channel/channel_table.h"
#include "net/commands_control.h"
#include "net/camera_queries.h"
#include "platform/last_error.h"

using namespace brx;

namespace {

// The channel's network client, or null with BRX_ERR_ARGUMENT left for a bad channel.
CNetComm* net(uint32_t channel) {
  // The slot keeps ownership of the client, so callers must not delete the pointer. The exports
  // answer null with 0.
  ChannelSlot* s = checkedSlot(channel);
  return s ? s->netComm.get() : nullptr;
}

BRX_BOOL result(bool ok) { return ok ? 1 : 0; }

}  // namespace

BRX_API BRX_BOOL BRX_SetIoAlarmState(uint32_t channel, int32_t state) {
  CNetComm* n = net(channel);
  return n ? result(sendIoAlarmState(*n, static_cast<uint32_t>(state))) : 0;
}

// Signed arguments keep their bit pattern in the casts: -1 travels as 0xFFFFFFFF.
BRX_API BRX_BOOL BRX_SetPTZCmd(uint32_t channel, int32_t command, int32_t parameter) {
  CNetComm* n = net(channel);
  return n ? result(sendPtzCommand(*n, static_cast<uint32_t>(command), static_cast<uint32_t>(parameter))) : 0;
}

BRX_API BRX_BOOL BRX_ExecAutoFocus(uint32_t channel) {
  CNetComm* n = net(channel);
  return n ? result(sendAutoFocus(*n)) : 0;
}

BRX_API BRX_BOOL BRX_MoveLens(uint32_t channel, int32_t direction, int32_t amount) {
  CNetComm* n = net(channel);
  return n ? result(sendMoveLens(*n, static_cast<uint32_t>(direction), static_cast<uint32_t>(amount))) : 0;
}

BRX_API BRX_BOOL BRX_StopLensMotor(uint32_t channel) {
  CNetComm* n = net(channel);
  return n ? result(sendStopLens(*n)) : 0;
}

BRX_API BRX_BOOL BRX_SetSerialCmd(uint32_t channel, const uint8_t* bytes, int32_t length) {
  CNetComm* n = net(channel);
  if (!n) return 0;
  // Caught before the cast, which would turn -1 into 4294967295. The link is tested first to keep
  // the error order of sendSerialBytes; a length of 0 is refused there.
  if (length < 0) {
    if (!n->linked()) return fail(BRX_ERR_NOT_LINKED, 0);
    return fail(BRX_ERR_ARGUMENT, 0);
  }
  return result(sendSerialBytes(*n, bytes, static_cast<uint32_t>(length)));
}

BRX_API BRX_BOOL BRX_SetPCounter(uint32_t channel, uint32_t countIn, uint32_t countOut) {
  CNetComm* n = net(channel);
  return n ? result(sendPeopleCounters(*n, countIn, countOut)) : 0;
}

BRX_API BRX_BOOL BRX_SetVideoContrast(uint32_t channel, int32_t value) {
  CNetComm* n = net(channel);
  return n ? result(sendVideoContrast(*n, static_cast<uint32_t>(value))) : 0;
}

BRX_API BRX_BOOL BRX_SetVideoBrightness(uint32_t channel, int32_t value) {
  CNetComm* n = net(channel);
  return n ? result(sendVideoBrightness(*n, static_cast<uint32_t>(value))) : 0;
}

// The caller must supply 388 readable bytes; a null record is refused by sendUserRegionRecord.
BRX_API BRX_BOOL BRX_SetUserROIs(uint32_t channel, const void* record) {
  CNetComm* n = net(channel);
  return n ? result(sendUserRegionRecord(*n, static_cast<const uint8_t*>(record))) : 0;
}

BRX_API BRX_BOOL BRX_SetUserROIsEx(uint32_t channel, const void* entries, int32_t count) {
  CNetComm* n = net(channel);
  if (!n) return 0;
  // Only the sign is checked here; sendUserRegions refuses a null pointer or more than 12 entries.
  if (count < 0) return fail(BRX_ERR_ARGUMENT, 0);
  return result(sendUserRegions(*n, static_cast<const uint8_t*>(entries), static_cast<uint32_t>(count)));
}

BRX_API BRX_BOOL BRX_SetIrregularROIs(uint32_t channel, const void* entries, int32_t count) {
  CNetComm* n = net(channel);
  if (!n) return 0;
  // Bounding the count first keeps the product small, at most 12 * 136 = 1632. On a linked camera,
  // counts of 11 and 12 pass this test but exceed the message limit and end in BRX_ERR_SOCKET. A
  // null pointer is refused even for a count of 0.
  if (!entries || count < 0 || count > static_cast<int32_t>(kMaxUserRegions)) return fail(BRX_ERR_ARGUMENT, 0);
  return result(sendIrregularRegionBytes(*n, static_cast<const uint8_t*>(entries),
                                         static_cast<uint32_t>(count) * kIrregularRegionSize));
}

BRX_API BRX_BOOL BRX_QueryPTZState(uint32_t channel, int32_t query, int32_t* state, int32_t timeoutMs) {
  CNetComm* n = net(channel);
  // A negative time-out becomes 0, so the slot is looked at without waiting; cast directly, -1
  // would mean a wait of some 49 days.
  return n ? result(queryPtzState(*n, static_cast<uint32_t>(query), state, static_cast<uint32_t>(std::max(timeoutMs, 0))))
           : 0;
}

BRX_API BRX_BOOL BRX_GetPCounter(uint32_t channel, int32_t* first, int32_t* second, int32_t timeoutMs) {
  CNetComm* n = net(channel);
  if (!n) return 0;
  if (!first || !second) return fail(BRX_ERR_ARGUMENT, 0);
  // Each of the two queries gets the full time-out, so 500 ms can block for about 1000 ms in all.
  const uint32_t t = static_cast<uint32_t>(std::max(timeoutMs, 0));
  int32_t a = 0, b = 0;
  if (!queryPeopleCounter(*n, 1, &a, t)) return 0;
  *first = a;
  // Counter 1 is already stored at this point: if counter 2 fails, the call returns 0 with
  // `*first` updated and `*second` unchanged.
  if (!queryPeopleCounter(*n, 2, &b, t)) return 0;
  *second = b;
  return 1;
}

BRX_API BRX_BOOL BRX_GetCameraTemperature(uint32_t channel, int32_t* record, int32_t timeoutMs) {
  CNetComm* n = net(channel);
  if (!n) return 0;
  // Needed here because queryCameraTemperatures does not test its output pointer. The record must
  // have room for four int32_t values.
  if (!record) return fail(BRX_ERR_ARGUMENT, 0);
  return result(queryCameraTemperatures(*n, record, static_cast<uint32_t>(std::max(timeoutMs, 0))));
}
