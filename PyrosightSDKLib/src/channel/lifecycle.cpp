#include "channel/lifecycle.h"

#include "channel/channel_table.h"

namespace brx {

void stopProcessing(uint32_t channel) {
  ChannelSlot& s = slotAt(channel);
  s.processing = 0;
  s.dataType = kDataNone;
  s.pulseMode = 0;
}

void releaseChannelObjects(uint32_t /*channel*/) {}

}  // namespace brx
