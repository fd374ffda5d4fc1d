// The per-frame function of live stream frames: hands a decoded frame to the channel's processing and then tells
// the caller, through the new-frame callback or, without one, a 32-byte frame notice to 127.0.0.1:33595.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {

constexpr uint16_t kFrameNoticePort = 33595;
constexpr uint32_t kLoopbackWire = 0x0100007Fu;  // 127.0.0.1, first octet in the lowest byte

// Called on the channel's decode thread with the frame written into the channel's frame buffer.
void deliverLiveFrame(uint32_t channel, const uint8_t* frame);

struct ChannelSlot;

// Called on the .bxs player thread with one record (64-byte frame header, then the raw values of the channel's
// FPA size): frame values, processing, the AVI frame and the caller's notice.
void deliverPlayedBackFrame(uint32_t channel, const uint8_t* record);

// Pieces both paths share: one .bxs record of a live frame (every divider-th), the AVI frame of the FPA
// picture (a write failure stops the recording), and the callback or, without one, the frame notice.
void recordBxsFrame(ChannelSlot& s, const uint16_t* raw, size_t count, uint32_t frameNumber);
void writeAviFrame(ChannelSlot& s);
// The frame holder's 24-bit video picture to the AVI recording (a write failure stops the recording).
void writeAviVideoFrame(ChannelSlot& s);
void notifyFrame(uint32_t channel, ChannelSlot& s, int32_t internalTemp, uint32_t frameNumber,
                 uint32_t callbackValue, int32_t dataType);

}  // namespace brx
