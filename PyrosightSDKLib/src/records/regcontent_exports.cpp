// Reading and writing the camera's two register blocks.
#include <cstring>

#include "brx/brx_network.h"
#include "channel/channel_table.h"
#include "platform/last_error.h"

using namespace brx;

BRX_API BRX_BOOL BRX_ReadCameraRegContent(uint32_t channel, RegContent* record, uint32_t timeoutMs, int32_t alternate) {
  CameraWaitScope call(channel);
  ChannelSlot* s = call.slot();
  if (!s) return 0;
  if (!record) return fail(BRX_ERR_ARGUMENT, 0);
  // Read into a local first, so the caller's record stays unchanged when the read fails.
  RegContent r;
  if (!s->netComm->readRegContent(r, timeoutMs, alternate != 0)) return 0;
  // Cleared before the record is handed out: the caller sees zeros here whatever the camera sent.
  std::memset(r.withheld, 0, sizeof r.withheld);
  *record = r;
  return 1;
}

BRX_API BRX_BOOL BRX_SetCameraRegContent(uint32_t channel, const RegContent* record) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // The null test must come first. A refused record fails with BRX_ERR_ARGUMENT before the network
  // state is looked at.
  if (!record || BRX_RegContentRefusal(record) != BRX_REG_TAKEN) return fail(BRX_ERR_ARGUMENT, 0);
  if (!s->netComm->initialized()) return fail(BRX_ERR_NOT_INITIALIZED, 0);
  return s->netComm->setRegContent(*record) ? 1 : 0;
}

BRX_API BRX_BOOL BRX_ReadCameraRegContent2(uint32_t channel, RegContent2* buffer, uint32_t timeoutMs) {
  CameraWaitScope call(channel);
  ChannelSlot* s = call.slot();
  if (!s) return 0;
  // The link is tested before the buffer, so a null buffer on an unlinked channel reports
  // BRX_ERR_NOT_LINKED.
  if (!s->netComm->linked()) return fail(BRX_ERR_NOT_LINKED, 0);
  if (!buffer) return fail(BRX_ERR_ARGUMENT, 0);
  // Reads straight into the caller's buffer, with no local copy in between.
  return s->netComm->readRegContent2(*buffer, timeoutMs) ? 1 : 0;
}

BRX_API BRX_BOOL BRX_SetCameraRegContent2(uint32_t channel, const RegContent2* record) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // The caller must set size to exactly sizeof(RegContent2), and value84 must not be 0.
  if (!record || record->size != sizeof(RegContent2) || record->value84 == 0) return fail(BRX_ERR_ARGUMENT, 0);
  return s->netComm->setRegContent2(*record) ? 1 : 0;
}
