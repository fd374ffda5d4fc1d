// The start of processing that the two start exports and the restart worker share.
#pragma once
#include <cstdint>

#include "brx/brx_records.h"
#include "brx/brx_types.h"

namespace brx {

// Checks the output parameters against the channel's camera, sets up the frame buffer and the processing
// objects, installs the camera's calibration and starts the stream. 1 when processing runs; 0 with the last
// error set otherwise (the channel is left not processing). The user data must already be in the slot.
int startProcessing(uint32_t channel, const OutputPara* para, NewFrameCallBack cb, int32_t dataType, bool pulse);

}  // namespace brx
