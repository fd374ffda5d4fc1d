#include "channel/channel_table.h"

#include <cstring>

#include "platform/last_error.h"

namespace brx {
namespace {
ChannelSlot g_slots[kChannelCount];
std::atomic<bool> g_autoReconnect{true};
}  // namespace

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

ChannelSlot& slotAt(uint32_t channel) { return g_slots[channel]; }

ChannelSlot* checkedSlot(uint32_t channel) {
  if (channel >= kChannelCount || !g_slots[channel].complete()) return fail(BRX_ERR_ARGUMENT, nullptr);
  return &g_slots[channel];
}

bool autoReconnectEnabled() { return g_autoReconnect.load(std::memory_order_relaxed); }
void setAutoReconnect(bool on) { g_autoReconnect.store(on, std::memory_order_relaxed); }

}  // namespace brx
