#include "channel/lifecycle.h"

#include "brx/brx_processing.h"
#include "channel/channel_table.h"
#include "files/channel_files.h"

namespace brx {

// The full stop: stream reception under the link lock, processing state reset, frame buffers freed, so
// BRX_Free never frees a buffer that the stream still writes into.
void stopProcessing(uint32_t channel) { BRX_StopProcessImage(channel); }

void releaseChannelObjects(uint32_t channel) {
  if (channel < kChannelCount) stopCompressor(slotAt(channel));
}

}  // namespace brx
