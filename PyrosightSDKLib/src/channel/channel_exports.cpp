// Slot creation and destruction, networking start and stop, the frame lock and the callback setters.
#include <new>

#include "brx/brx_channel.h"
#include "channel/channel_table.h"
#include "channel/lifecycle.h"
#include "platform/last_error.h"

using namespace brx;

namespace {

// Yields null instead of an exception when the memory for the object is missing, so BRX_NewChannel
// can undo its work and report BRX_ERR_NO_MEMORY.
template <typename T>
bool make(std::unique_ptr<T>& p) {
  p.reset(new (std::nothrow) T());
  return p != nullptr;
}

}  // namespace

BRX_API BRX_BOOL BRX_NewChannel(uint32_t channel) {
  if (channel >= kChannelCount) return fail(BRX_ERR_ARGUMENT, 0);
  ChannelSlot& s = slotAt(channel);
  // One leftover object is enough to refuse, so a slot in use is not reset; BRX_DelChannel has to
  // empty it first.
  if (s.anyObject()) return fail(BRX_ERR_BUSY, 0);
  s.clearState();
  // The chain stops at the first failed allocation. The resets below then clear what was made,
  // since a half-built slot would answer the next attempt with BRX_ERR_BUSY.
  bool ok = make(s.frameHolder) && make(s.functions) && make(s.netComm) && make(s.aviWriter) && make(s.bxtStream);
  if (ok) {
    s.netComm->setChannel(channel);
    return 1;
  }
  s.bxtStream.reset();
  s.aviWriter.reset();
  s.frameHolder.reset();
  s.functions.reset();
  s.netComm.reset();
  return fail(BRX_ERR_NO_MEMORY, 0);
}

BRX_API void BRX_DelChannel(uint32_t channel) {
  if (channel >= kChannelCount) return;
  ChannelSlot& s = slotAt(channel);
  TeardownScope teardown(s);  // a link call on another thread leaves first
  // BRX_Free opens a teardown of its own inside this one: the gate's count goes from 1 to 2 and
  // back to 1, so the gate stays shut until this function returns, after the objects are gone.
  if (s.netComm && s.functions && s.frameHolder && s.bxtStream) BRX_Free(channel);
  releaseChannelObjects(channel);
  s.bxtStream.reset();
  s.aviWriter.reset();
  if (s.frameHolder) {
    s.frameHolder->release();
    s.frameHolder.reset();
  }
  s.functions.reset();
  s.netComm.reset();
  s.clearState();
}

BRX_API BRX_BOOL BRX_IsChannelAvailable(uint32_t channel) { return checkedSlot(channel) ? 1 : 0; }

BRX_API BRX_BOOL BRX_IsInitialized(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  return s && s->netComm->initialized() ? 1 : 0;
}

BRX_API BRX_BOOL BRX_Initialize(uint32_t channel, BRX_HWND window) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // Checked before the resets below, so a second call leaves the buffer and callback of a running
  // channel alone.
  if (s->netComm->initialized()) return fail(BRX_ERR_BUSY, 0);
  s->dataType = kDataNone;
  s->processing = 0;
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<uint8_t>().swap(s->frameBuffer);
  s->newFrameCallBack = nullptr;
  return s->netComm->initialize(window) ? 1 : 0;
}

// Takes the channel back to its uninitialised state but keeps the five objects, so BRX_Initialize
// can follow without BRX_NewChannel. A thread inside a CameraWaitScope of this channel must not
// call it: the teardown would wait for that very call to leave.
BRX_API void BRX_Free(uint32_t channel) {
  if (channel >= kChannelCount) {
    fail(BRX_ERR_ARGUMENT, false);
    return;
  }
  TeardownScope teardown(slotAt(channel));  // a link call on another thread leaves first
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  s->netComm->endRestart();
  // Processing ends before the buffer is released, because the stream writes into that buffer.
  if (s->processing) stopProcessing(channel);
  std::vector<uint8_t>().swap(s->frameBuffer);
  CNetComm& net = *s->netComm;
  if (net.receivingStream()) net.stopStreamReception();
  if (net.linked()) {
    net.closeLinkSilently();
  } else if (net.listening()) {
    net.stopListening();
  }
  if (net.initialized()) net.stop();
}

// Returns with both locks held, so each successful call needs a BRX_UnLockFrame while the slot is
// still complete. Code that takes both must keep this order, or two threads can block each other.
BRX_API void BRX_LockFrame(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  s->frameHolder->lock.lock();
  s->functions->lock().lock();
}

BRX_API void BRX_UnLockFrame(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return;
  s->functions->lock().unlock();
  s->frameHolder->lock.unlock();
}

// The callback is stored with the slot's CNetComm, as in the setters below, so it is lost with
// BRX_DelChannel and has to be set again on a new channel.
BRX_API BRX_BOOL BRX_SetReConnectCallBack(uint32_t channel, ReConnectCallBack callback, uint64_t user) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  s->netComm->setReConnectCallBack(callback, user);
  return 1;
}

BRX_API BRX_BOOL BRX_SetSerialCallBack(uint32_t channel, SerialCallBack callback, uint64_t user) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  s->netComm->setSerialCallBack(callback, user);
  return 1;
}

BRX_API BRX_BOOL BRX_SetROIReportCallBack(uint32_t channel, RoiReportCallBack callback, uint64_t user) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  s->netComm->setRoiReportCallBack(callback, user);
  return 1;
}

BRX_API BRX_BOOL BRX_SetIrregularROIReportCallBack(uint32_t channel, RoiReportCallBack callback, uint64_t user) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  s->netComm->setIrregularRoiReportCallBack(callback, user);
  return 1;
}

BRX_API BRX_BOOL BRX_SetIrregularROIReportExCallBack(uint32_t channel, RoiReportCallBack callback, uint64_t user) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  s->netComm->setIrregularRoiReportExCallBack(callback, user);
  return 1;
}

BRX_API void BRX_EnableAutoReConnect(BRX_BOOL on) { setAutoReconnect(on != 0); }
