/*
 * Keeps the static slots and decides which calls may use one at a given moment. Ordinary exports
 * get a slot through checkedSlot, which hands out complete ones. A call that waits for the camera
 * also enters the slot's gate through CameraWaitScope, while TeardownScope closes that gate,
 * aborts the waits and blocks until the callers inside have left.
 */
#include "channel/channel_table.h"

#include <cstring>

#include "platform/last_error.h"

namespace brx {
namespace {
ChannelSlot g_slots[kChannelCount];
std::atomic<bool> g_autoReconnect{true};
}  // namespace

// Touches neither the five objects nor the compressor; callers release those themselves.
void ChannelSlot::clearState() {
  userData = 0;
  processing = 0;
  dataType = kDataNone;
  palette = 0;
  std::vector<uint8_t>().swap(frameBuffer);
  newFrameCallBack = nullptr;
  outputPara = OutputPara{};
  modelNumber = 0;
  camInfo = CamInfo{};
  std::memset(frameValues, 0, sizeof frameValues);
  frameTime = 0;
  playbackValue1 = playbackValue2 = 0;
  playbackValue3 = 0;
  lastFrameNumber = -1;
  pulseMode = 0;
  pulseRequested = 0;
  pulseDelivered = 0;
  bxsCounter = 0;
  bxsDivider = 0;
  videoDecoderOpen = 0;
  visibleWidth = visibleHeight = 0;
  std::memset(registration, 0, sizeof registration);
  loadedDdtHeader.fill(0);
  hasLoadedDdtHeader = false;
  std::lock_guard<std::mutex> g(linkCalibration.guard);
  linkCalibration.state = LinkCalibration::kNone;
}

bool CallGate::enter() {
  std::lock_guard<std::mutex> g(mutex_);
  if (closed_ > 0) return false;
  ++inside_;
  return true;
}

void CallGate::leave() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    --inside_;
  }
  left_.notify_all();
}

void CallGate::close(const std::function<void()>& cutShort) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Counted before the waits are cut short: a call entering after the cut would sit out its full
    // wait and hold up the teardown. The mutex is free during cutShort, so woken calls can leave.
    ++closed_;
  }
  if (cutShort) cutShort();
  std::unique_lock<std::mutex> l(mutex_);
  left_.wait(l, [this] { return inside_ == 0; });
}

void CallGate::open() {
  std::lock_guard<std::mutex> g(mutex_);
  --closed_;
}

CameraWaitScope::CameraWaitScope(uint32_t channel) {
  if (channel >= kChannelCount) {
    fail(BRX_ERR_ARGUMENT, false);
    return;
  }
  // Entering comes before the completeness check, otherwise a teardown could free the objects
  // between the two. For an incomplete slot the gate is still held and the destructor leaves it.
  if (!g_slots[channel].cameraWaits.enter()) {
    fail(BRX_ERR_BUSY, false);
    return;
  }
  gate_ = &g_slots[channel].cameraWaits;
  slot_ = checkedSlot(channel);
}

CameraWaitScope::~CameraWaitScope() {
  if (gate_) gate_->leave();
}

TeardownScope::TeardownScope(ChannelSlot& slot) : slot_(slot) {
  slot_.cameraWaits.close([this] {
    // BRX_DelChannel may run on an empty slot, which has no CNetComm.
    if (slot_.netComm) slot_.netComm->abortWaits();
  });
}

TeardownScope::~TeardownScope() { slot_.cameraWaits.open(); }

ChannelSlot& slotAt(uint32_t channel) { return g_slots[channel]; }

ChannelSlot* checkedSlot(uint32_t channel) {
  if (channel >= kChannelCount || !g_slots[channel].complete()) return fail(BRX_ERR_ARGUMENT, nullptr);
  return &g_slots[channel];
}

bool autoReconnectEnabled() { return g_autoReconnect.load(std::memory_order_relaxed); }
void setAutoReconnect(bool on) { g_autoReconnect.store(on, std::memory_order_relaxed); }

}  // namespace brx
