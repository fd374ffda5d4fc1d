// Where reassembled frames go: the stream reader hands each complete frame (header first) to its sink, and
// asks it to tell the camera about a frame that lost exactly one piece.
#pragma once
#include <cstddef>
#include <cstdint>

namespace brx {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // `frame` is valid only during the call.
  virtual void frameComplete(const uint8_t* frame, size_t bytes) = 0;
  virtual void lostFrame(uint32_t frameId) = 0;
};

// Room for one TCP receive and one datagram beside a whole frame in the assembly buffer.
constexpr size_t kTcpReceiveBytes = 30660;
constexpr size_t kDatagramBytes = 1472;

}  // namespace brx
