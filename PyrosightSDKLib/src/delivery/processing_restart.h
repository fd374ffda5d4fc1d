// The restart the camera asks for when its settings changed (word 0x5BB5B593): processing of temperature
// frames is stopped and, after a pause, started again with the same settings. It runs on the channel
// client's restart thread, never on the receive thread that got the request.
#pragma once
#include <atomic>
#include <cstdint>

namespace brx {

// Whether the calling thread is running a restart.
bool onRestartThread();

// Whether a restart request applies: the channel processes temperature frames alone.
bool processingRestartWanted(uint32_t channel);

// Saves the output parameters, the stream's data type, the callback and the pulse flag, stops, pauses 500 ms
// and starts again. Does nothing for a channel above 128, an incomplete slot (BRX_ERR_ARGUMENT) or a camera
// that is not linked; gives up without starting when `running` turns false during the pause.
void restartProcessing(uint32_t channel, const std::atomic<bool>& running);

}  // namespace brx
