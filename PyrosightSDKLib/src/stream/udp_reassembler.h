// Rebuilds frames from the camera's UDP pieces. The first piece starts with the frame header; every further
// piece starts with a sequence word (0x5AA5A55B for the second, one more for each next). A piece out of order
// drops the frame up to the next frame start; exactly one missing piece earns the camera a lost-frame notice.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/frame_sink.h"

namespace brx {

class UdpReassembler {
 public:
  // room: the largest frame the stream holds (header plus payload); longer frames are cut to it.
  UdpReassembler(size_t room, FrameSink& sink);

  // One datagram from the camera (at most kDatagramBytes; datagrams of 4 bytes or fewer are ignored).
  void piece(const uint8_t* data, size_t length);

  uint32_t framesBroken() const { return framesBroken_; }

 private:
  size_t room_;
  FrameSink& sink_;
  std::vector<uint8_t> buffer_;
  uint32_t expected_;
  bool dropping_ = true;
  bool cut_ = false;  // no frame in progress, or the one in progress is given up
  size_t total_ = 0, written_ = 0;
  uint32_t frameId_ = 0;
  uint32_t framesBroken_ = 0;
};

}  // namespace brx
