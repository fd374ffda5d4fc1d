// Cuts the camera's TCP byte stream into frames: frames follow each other back to back, each a 76-byte header
// and its payload. Every received byte is kept; garbage is skipped by searching for the frame magic, and a
// receive that begins with the magic while a frame is incomplete gives that frame up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/frame_sink.h"

namespace brx {

class TcpStreamFramer {
 public:
  TcpStreamFramer(size_t room, FrameSink& sink);

  // Receive straight into the framer: write at most writeRoom() bytes to writeArea(), then commit them.
  uint8_t* writeArea() { return buffer_.data() + have_; }
  size_t writeRoom() const;
  void commit(size_t received);

  // Copying form of the above for callers that already hold the bytes.
  void feed(const uint8_t* data, size_t length);

  uint32_t framesAbandoned() const { return framesAbandoned_; }

 private:
  void process();

  size_t room_;
  FrameSink& sink_;
  std::vector<uint8_t> buffer_;
  size_t have_ = 0;
  uint32_t framesAbandoned_ = 0;
};

}  // namespace brx
