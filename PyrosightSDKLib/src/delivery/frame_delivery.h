// The per-frame function of live stream frames: hands a decoded frame to the channel's processing and then tells
// the caller, through the new-frame callback or, without one, a 32-byte frame notice to 127.0.0.1:33595.
#pragma once
#include <cstdint>

namespace brx {

constexpr uint16_t kFrameNoticePort = 33595;
constexpr uint32_t kLoopbackWire = 0x0100007Fu;  // 127.0.0.1, first octet in the lowest byte

// Called on the channel's decode thread with the frame written into the channel's frame buffer.
void deliverLiveFrame(uint32_t channel, const uint8_t* frame);

}  // namespace brx
