// The link exports, the process-wide network queries and enumeration.
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "brx/brx_link.h"
#include "brx/brx_network.h"
#include "channel/channel_table.h"
#include "channel/lifecycle.h"
#include "net/lan_check.h"
#include "net/link_worker.h"
#include "platform/clock.h"
#include "platform/last_error.h"

using namespace brx;

namespace {

// After a link made on the wire: time sync and the link worker; a failing worker, or a channel being freed
// meanwhile, closes the link again.
BRX_BOOL finishLink(uint32_t channel, ChannelSlot& s) {
  CNetComm& net = *s.netComm;
  net.syncTime();
  // The worker runs on the caller's thread and can succeed just as another thread raises the abort
  // flag, so aborting() is tested after it as well. Testing linked() afterwards covers both the
  // close made here and a link lost in the meantime.
  if (!runLinkWorker(channel) || net.aborting()) net.unlinkLocked(true, false);
  if (!net.linked()) return fail(BRX_ERR_LINK_FAILED, 0);
  return 1;
}

// Channel 0 serves the process-wide queries; it must exist (BRX_ERR_ARGUMENT otherwise).
ChannelSlot* channelZero() { return checkedSlot(0); }

}  // namespace

// The short form fixes the command port at 33596 and the stream port at 33597; the linked check,
// the error mapping and the worker run come from BRX_LinkCameraEx.
BRX_API BRX_BOOL BRX_LinkCamera(uint32_t channel, uint32_t address, uint32_t timeoutMs) {
  return BRX_LinkCameraEx(channel, address, 33596, 33597, "", "", 0, "", "", timeoutMs);
}

BRX_API BRX_BOOL BRX_LinkCameraEx(uint32_t channel, uint32_t address, uint16_t commandPort, uint16_t streamPort,
                                  const char* user, const char* password, int32_t authId, const char* linkUser,
                                  const char* linkPassword, uint32_t timeoutMs) {
  // The scope lives until the return, so it also covers the camera queries that finishLink()
  // makes.
  CameraWaitScope call(channel);
  ChannelSlot* s = call.slot();
  if (!s) return 0;
  CNetComm& net = *s->netComm;
  // A linked channel is refused, not relinked: the caller has to call BRX_DisLinkCamera first.
  if (net.linked()) return fail(BRX_ERR_BUSY, 0);
  if (!net.linkWithCredentials(address, timeoutMs, linkUser, linkPassword, commandPort, streamPort, authId, user,
                               password)) {
    // A refused login and a contested one say so; an unanswered link and every other failure end as a failed
    // link.
    const uint32_t cause = lastError();
    // These four causes are already the last error, and calling fail() would overwrite them. Any
    // other cause, such as BRX_ERR_SOCKET, is replaced by BRX_ERR_LINK_FAILED.
    if (cause == BRX_ERR_ARGUMENT || cause == BRX_ERR_LOGIN_REFUSED || cause == BRX_ERR_LOGIN_REQUIRED ||
        cause == BRX_ERR_CONTESTED)
      return 0;
    return fail(BRX_ERR_LINK_FAILED, 0);
  }
  return finishLink(channel, *s);
}

BRX_API BRX_BOOL BRX_ListenTo(uint32_t channel, uint32_t address) {
  CameraWaitScope call(channel);
  ChannelSlot* s = call.slot();
  if (!s) return 0;
  if (!s->netComm->listen(address)) return fail(BRX_ERR_SOCKET, 0);
  return runLinkWorker(channel) ? 1 : 0;
}

BRX_API void BRX_DisLinkCamera(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  // Processing stops first and the channel's objects go next, while the client is still in place;
  // the unlink comes last. Keep this order when adding steps.
  if (s->processing) stopProcessing(channel);
  releaseChannelObjects(channel);
  s->netComm->unlinkLocked(true, false);
}

BRX_API void BRX_StopListen(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  // Processing ends before the listening does, as in BRX_DisLinkCamera, but the channel's objects
  // are not released here.
  if (s->processing) stopProcessing(channel);
  s->netComm->stopListening();
}

BRX_API BRX_BOOL BRX_IsLinked(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  return s && s->netComm->linked() ? 1 : 0;
}

BRX_API BRX_BOOL BRX_IsListening(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  return s && s->netComm->listening() ? 1 : 0;
}

BRX_API int32_t BRX_GetRecentHeartBeat(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return -1;
  // dispatch() stamps this tick for any command word from the camera's address, so the age is not
  // that of heart beats alone. -1 is kept for a channel that fails the check.
  return static_cast<int32_t>(watchTicksSince(s->netComm->lastMessageTick()));
}

BRX_API uint32_t BRX_GetForgedAnswerCount(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  // 0 is returned both for no forged answers and for a channel that fails the check. The count
  // restarts when the client is initialised.
  return s ? s->netComm->forgedAnswers() : 0;
}

BRX_API uint32_t BRX_GetLocalIp(void) {
  ChannelSlot* s = channelZero();
  return s ? s->netComm->localIp() : 0;
}

BRX_API BRX_BOOL BRX_IsLanConnected(void) { return lanConnected(); }

BRX_API BRX_BOOL BRX_EnumCameras(void) {
  ChannelSlot* s = channelZero();
  return s && s->netComm->enumerate() ? 1 : 0;
}

BRX_API int32_t BRX_GetTerminalList(void* buffer, uint32_t size) {
  ChannelSlot* s = channelZero();
  if (!s) return 0;
  // stop() empties the terminal list, so a client that is not initialised is reported as an error
  // and not as an empty list.
  if (!s->netComm->initialized()) return fail(BRX_ERR_NOT_INITIALIZED, 0);
  return static_cast<int32_t>(s->netComm->terminals().copyOut(buffer, size));
}

BRX_API BRX_BOOL BRX_GetMulticastState(uint32_t address, uint32_t* state, uint32_t* controller, uint32_t timeoutMs) {
  ChannelSlot* s = channelZero();
  return s && s->netComm->getMulticastState(address, state, controller, timeoutMs) ? 1 : 0;
}
