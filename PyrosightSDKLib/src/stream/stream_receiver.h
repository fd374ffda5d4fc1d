// Stream reception of one channel: the stream socket on port 33597 (UDP pieces, a TCP connection to the camera,
// or one the camera opens), the stream thread that reassembles frames into the hand-off buffer, and the decode
// thread that decodes each frame into the caller's frame buffer and hands it on. The network client drives it;
// it knows nothing of commands.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sync.h"
#include "platform/worker.h"
#include "stream/frame_sink.h"

namespace brx {

class FrameDecoder;

enum class StreamTransport { kUdp, kTcpOutgoing, kTcpIncoming };

struct StreamSetup {
  uint32_t dataType = 2;      // 2 thermal, 4 video, 6 both
  uint32_t primary = 0;       // payload bytes of the main frame
  uint32_t secondary = 0;     // payload bytes of the video frame when both are wanted
  uint8_t* frameBuffer = nullptr;  // the caller's frame buffer (must be given; frames land in the receiver's own)
  std::function<void(uint8_t* frame)> onFrame;  // on the decode thread, no lock held
  std::function<void(uint32_t frameId)> onLost;  // lost-frame notice to the camera
  std::function<void()> onEnded;                 // a TCP stream ended by itself
  StreamTransport transport = StreamTransport::kUdp;
  uint32_t localIp = 0;       // address to bind (wire form), 0 any
  uint16_t bindPort = 0;      // 0: 33597 and up
  uint32_t cameraIp = 0;      // wire form; only its datagrams and connections count
  uint16_t cameraStreamPort = 33597;  // the camera's stream port, where an outgoing TCP stream connects
  uint32_t token = 0;         // sent first on an outgoing TCP stream when not 0
  int videoDecoder = -1;      // decoder pool entry the decode thread takes when video is wanted; -1 none
};

class StreamReceiver : private FrameSink {
 public:
  StreamReceiver();
  ~StreamReceiver() override;

  // 1, or 0 with the last error: BRX_ERR_BUSY (running), BRX_ERR_ARGUMENT, BRX_ERR_HOST_NAME (socket),
  // BRX_ERR_BIND, BRX_ERR_NO_MEMORY.
  int start(const StreamSetup& setup);
  // Closes the sockets, joins the stream thread (bounded by its own time-outs) and the decode thread.
  void stop();
  bool running() const { return running_.load(); }
  // Set when the stream thread ended by itself (a TCP stream closed, the socket failed): the link is then due
  // for a relink. What a stranger sends never ends it.
  bool ended() const { return ended_.load(); }
  uint16_t boundPort() const { return boundPort_.load(); }  // host order, 0 for outgoing TCP

  uint32_t framesReceived() const { return framesReceived_.load(); }
  // Watch-clock tick (platform/clock.h) of the last complete frame, or of the start while none has come.
  uint32_t lastFrameTick() const { return lastFrameTick_.load(); }
  uint32_t framesDelivered() const { return framesDelivered_.load(); }
  uint32_t framesBroken() const;

  // Copies the latest H.264 frame's SPS, PPS or picture data (VideoUnits::Kind) under the frame lock; -1 when
  // the stream carries no video.
  long copyVideoUnit(int kind, uint8_t* out, size_t capacity);

  // The hand-off lock: held while a frame is copied in or decoded.
  std::mutex& frameLock() { return frameLock_; }

 private:
  void frameComplete(const uint8_t* frame, size_t bytes) override;
  void lostFrame(uint32_t frameId) override;
  void udpLoop(const std::atomic<bool>& run);
  void tcpOutgoingLoop(const std::atomic<bool>& run);
  void tcpIncomingLoop(const std::atomic<bool>& run);
  void tcpRead(int fd, const std::atomic<bool>& run);
  void endedByItself(const std::atomic<bool>& run);  // marks the end and reports it unless stopping
  void decodeLoop(const std::atomic<bool>& run);
  void closeSockets();

  StreamSetup setup_;
  size_t maxFrame_ = 0, maxVideo_ = 0, room_ = 0;
  std::vector<uint8_t> handOff_;
  std::vector<uint8_t> frames_;  // decoded frames: header + primary, then header + secondary
  size_t handOffBytes_ = 0;
  std::unique_ptr<FrameDecoder> decoder_;
  std::mutex frameLock_;
  AutoResetEvent frameReady_;
  std::atomic<bool> decodeRun_{false};
  bool videoDecoderTaken_ = false;  // decode thread only
  std::atomic<bool> running_{false}, ended_{false};
  std::atomic<int> socket_{-1}, accepted_{-1};
  std::atomic<uint16_t> boundPort_{0};
  std::atomic<uint32_t> framesReceived_{0}, framesDelivered_{0}, broken_{0};
  std::atomic<uint32_t> lastFrameTick_{0};
  Worker streamThread_, decodeThread_;
};

}  // namespace brx
