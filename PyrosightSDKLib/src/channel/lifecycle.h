// Channel-wide steps that several exports share.
#pragma once
#include <cstdint>

namespace brx {

// Ends a processing run of the channel (what BRX_StopProcessImage does for a complete slot).
void stopProcessing(uint32_t channel);

// Stops and frees the objects a slot may own beside its five fixed ones (the background compressor).
void releaseChannelObjects(uint32_t channel);

}  // namespace brx
