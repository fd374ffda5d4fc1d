// Rebuilds frames from the camera's UDP pieces. The first piece starts with the frame header; every further
// piece starts with a sequence word (0x5AA5A55B for the second, one more for each next). A piece out of order
// drops the frame up to the next frame start; exactly one missing piece earns the camera a lost-frame notice.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "stream/frame_sink.h"

namespace brx {

// The frames of one sender.
class UdpReassembler {
 public:
  // room: the largest frame the stream holds (header plus payload); longer frames are cut to it.
  UdpReassembler(size_t room, FrameSink& sink);

  // One datagram from the camera (at most kDatagramBytes; datagrams of 4 bytes or fewer are ignored).
  void piece(const uint8_t* data, size_t length);

  // A frame is being put together and no piece of it has gone missing yet.
  bool assembling() const { return !dropping_; }
  // Gives up the frame in progress (counted as broken when it was incomplete), as a frame start would.
  void abandon();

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

// The frames of one camera address, put together apart for each sender port. The protocol names no port a
// camera sends from, and anyone on the LAN may put the camera's address on a datagram: pieces and frame starts
// from one port never break or replace a frame in progress from another. What a forger sends from the camera's
// own port cannot be told from the camera's (UDP carries no proof of its sender), and its whole frames from any
// port are frames like the camera's.
//
// Memory stays bounded whatever a flood sends: at most kMaxPorts senders are kept, each with one frame buffer.
// Only a whole frame start takes a place; a piece from a port that is not kept is dropped. When every place is
// taken, a new frame start takes the one whose sender was heard from least lately, preferring one with no frame
// being put together.
class UdpPortReassembler {
 public:
  static constexpr size_t kMaxPorts = 8;

  UdpPortReassembler(size_t room, FrameSink& sink);

  // One datagram from the camera's address; `port` is its source port.
  void piece(uint16_t port, const uint8_t* data, size_t length);

  uint32_t framesBroken() const;  // over every sender, those given their place up included
  size_t portsKept() const { return senders_.size(); }

 private:
  struct Sender {
    uint16_t port = 0;
    uint64_t lastHeard = 0;
    std::unique_ptr<UdpReassembler> frames;
  };
  Sender* find(uint16_t port);
  Sender* place(uint16_t port);  // a place for a new sender's frame start, or null when none can be had

  size_t room_;
  FrameSink& sink_;
  std::vector<Sender> senders_;
  uint64_t heard_ = 0;  // datagrams taken so far: the order senders were heard in, no clock
};

}  // namespace brx
