// The camera's stream side: once the linked host asks for a stream (word 0x5BB5B563), frames of a synthetic
// scene go out in the configured coding (and, when the request's data type has bit 2, H.264 video frames of the
// video size, coding 5, encoded at run time; with data type 6 one of each per tick) over UDP pieces (with a scriptable loss pattern), over a TCP
// connection the host opens to the camera's stream port, or over one the camera opens to the host.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camsim/camsim.h"
#include "h264_source.h"
#include "stream_scene.h"

namespace camsim {

enum class StreamKind { kUdp, kTcpCameraListens, kTcpCameraConnects };

struct StreamConfig {
  StreamKind kind = StreamKind::kUdp;
  uint32_t coding = 0;            // 0..8 except 5; coding 4 sends a full frame first and whenever asked
  uint32_t frames = 0;            // frames to send per request, 0 until the stream stops
  uint32_t intervalMs = 20;       // from the start of one tick to the start of the next
  uint16_t streamPort = 33597;    // the camera's stream port: TCP listens on it, UDP pieces leave from it when
                                  // the camera has fixed source ports
  // Frames kept for sent(): the newest this many (long runs keep none).
  size_t keepSent = SIZE_MAX;
  uint32_t videoKeyInterval = 25;  // pictures between key pictures of the video frames
  // Drop UDP piece `piece` of frame `frame` when this returns true.
  std::function<bool(uint32_t frame, size_t piece)> dropPiece;
  // Told the id of every thermal frame sent, on the streamer's thread.
  std::function<void(uint32_t frameId)> frameSent;
};

class Streamer {
 public:
  Streamer(Camera& camera, Scene scene, StreamConfig config);
  ~Streamer();
  bool start();
  void stop();

  const Scene& scene() const { return scene_; }
  // Pixels of every frame sent, in order, with its frame id.
  struct Sent {
    uint32_t id;
    std::vector<uint16_t> pixels;
  };
  std::vector<Sent> sent() const;
  size_t sentCount() const;  // every frame sent, kept or not
  // The H.264 unit of every video frame sent, in order, with its frame number.
  struct SentVideo {
    uint32_t number;
    std::vector<uint8_t> unit;
  };
  std::vector<SentVideo> sentVideo() const;
  size_t sentVideoCount() const;
  // Address (wire form) of the host's last stream connection to the camera; 0 before one.
  uint32_t streamPeerIp() const { return peerIp_.load(); }
  // The port the current UDP stream's pieces leave from; 0 while none is sent.
  uint16_t udpSourcePort() const { return sourcePort_.load(); }

 private:
  void run();
  bool sendFrame(int fd, bool udp, uint32_t toIp, uint16_t toPort, uint32_t index);
  bool sendVideoFrame(int fd, bool udp, uint32_t toIp, uint16_t toPort, uint32_t index);
  bool sendBytes(int fd, bool udp, uint32_t toIp, uint16_t toPort, uint32_t index, const std::vector<uint8_t>& frame);

  Camera& camera_;
  Scene scene_;
  StreamConfig config_;
  std::atomic<bool> running_{false};
  std::atomic<uint32_t> peerIp_{0};
  std::atomic<uint16_t> sourcePort_{0};
  std::thread thread_;
  int listenFd_ = -1;
  mutable std::mutex lock_;
  std::vector<Sent> sent_;
  size_t sentTotal_ = 0;
  std::vector<SentVideo> sentVideo_;
  std::unique_ptr<H264Source> video_;
  std::vector<uint16_t> previous_;
  uint32_t lastFullId_ = 0;
  size_t lostSeen_ = 0;
};

}  // namespace camsim
