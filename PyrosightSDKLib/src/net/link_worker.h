// The link worker: runs on the caller's thread after every successful link or listen and reads what the
// channel needs of its camera (register block, camera information, registration, fix parameters).
#pragma once
#include <cstdint>

namespace brx {

// False when the register block or the camera information could not be read or made no sense.
bool runLinkWorker(uint32_t channel);

}  // namespace brx
