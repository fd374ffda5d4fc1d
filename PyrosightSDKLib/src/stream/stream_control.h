// What the network client keeps of a stream: the parameters (kept over a relink when asked) and the receiver.
#pragma once
#include <cstdint>
#include <functional>

#include "stream/stream_receiver.h"

namespace brx {

constexpr uint32_t kWordStreamStart = 0x5BB5B563u, kWordStreamStop = 0x5BB5B564u, kWordLostFrame = 0x5BB5B584u;

struct StreamRequest {
  uint32_t dataType = 0;   // 2 thermal, 4 video, 6 both; 0 no stream kept
  uint32_t primary = 0;    // payload bytes of the main frame
  uint32_t secondary = 0;  // payload bytes of the video frame when both are wanted
  uint8_t* frameBuffer = nullptr;
  std::function<void(uint8_t* frame)> onFrame;
  uint16_t bindPort = 0;   // 0: automatic
  uint32_t pulse = 0;
};

class StreamControl {
 public:
  StreamReceiver receiver;
  StreamRequest params;  // under the client's link lock
};

}  // namespace brx
