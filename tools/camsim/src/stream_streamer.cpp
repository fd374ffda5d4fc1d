#include "stream_streamer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "stream_codings.h"

namespace camsim {

namespace {
constexpr uint32_t kStreamStart = 0x5BB5B563u, kStreamStop = 0x5BB5B564u, kLostFrame = 0x5BB5B584u;

sockaddr_in addr(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ip;
  a.sin_port = htons(port);
  return a;
}
}  // namespace

Streamer::Streamer(Camera& camera, Scene scene, StreamConfig config)
    : camera_(camera), scene_(std::move(scene)), config_(std::move(config)) {}

Streamer::~Streamer() { stop(); }

bool Streamer::start() {
  if (config_.kind == StreamKind::kTcpCameraListens) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = addr(camera_.ip(), config_.streamPort);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 1) != 0) {
      close(listenFd_);
      listenFd_ = -1;
      return false;
    }
  }
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void Streamer::stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

std::vector<Streamer::Sent> Streamer::sent() const {
  std::lock_guard<std::mutex> g(lock_);
  return sent_;
}

size_t Streamer::sentCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return sentTotal_;
}

std::vector<Streamer::SentVideo> Streamer::sentVideo() const {
  std::lock_guard<std::mutex> g(lock_);
  return sentVideo_;
}

size_t Streamer::sentVideoCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return sentVideo_.size();
}

bool Streamer::sendVideoFrame(int fd, bool udp, uint32_t toIp, uint16_t toPort, uint32_t index) {
  const Config& c = camera_.config();
  if (!video_ || video_->width() != int(c.videoWidth) || video_->height() != int(c.videoHeight))
    video_.reset(new H264Source(int(c.videoWidth), int(c.videoHeight), int(config_.videoKeyInterval)));
  std::vector<uint8_t> unit = video_->next();
  if (unit.empty()) return true;  // the encoder skipped the picture
  FrameInfo info;
  info.frameId = 0x40000000u + index + 1;  // its own id range: a thermal reference never names a video frame
  info.frameNumber = index + 1;
  info.dataType = 4;
  info.coding = 5;
  info.width = c.videoWidth;
  info.height = c.videoHeight;
  info.callbackValue = 0xB1D00000u + index + 1;
  std::vector<uint8_t> frame = frameHeader(info, uint32_t(unit.size()));
  frame.insert(frame.end(), unit.begin(), unit.end());
  const bool ok = sendBytes(fd, udp, toIp, toPort, index, frame);
  std::lock_guard<std::mutex> g(lock_);
  sentVideo_.push_back({index + 1, std::move(unit)});
  return ok;
}

bool Streamer::sendBytes(int fd, bool udp, uint32_t toIp, uint16_t toPort, uint32_t index,
                         const std::vector<uint8_t>& frame) {
  if (udp) {
    const sockaddr_in to = addr(toIp, toPort);
    const auto pieces = cutIntoPieces(frame);
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (config_.dropPiece && config_.dropPiece(index, k)) continue;
      sendto(fd, pieces[k].data(), pieces[k].size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    return true;
  }
  size_t pos = 0;
  while (pos < frame.size()) {
    const ssize_t n = send(fd, frame.data() + pos, frame.size() - pos, MSG_NOSIGNAL);
    if (n <= 0) return false;
    pos += size_t(n);
  }
  return true;
}

bool Streamer::sendFrame(int fd, bool udp, uint32_t toIp, uint16_t toPort, uint32_t index) {
  const uint32_t id = index + 1;
  std::vector<uint16_t> px = scene_.render(id, true);
  FrameInfo info;
  info.frameId = id;
  info.frameNumber = id;
  info.width = uint32_t(scene_.width);
  info.height = uint32_t(scene_.height);
  info.rawScale = scene_.rawScale;
  info.rawOffset = scene_.rawOffset;
  info.callbackValue = 0xC0DE0000u + id;
  info.flags = 2;  // no temporal smoothing, so the host's pixels are the sent ones
  info.coding = config_.coding;
  // The reference coding needs a full frame first, and again after the host reported a lost frame.
  const size_t lost = camera_.count(kLostFrame);
  if (config_.coding == 4 && (previous_.empty() || lost != lostSeen_)) info.coding = 0;
  lostSeen_ = lost;
  info.referenceId = lastFullId_;
  std::vector<uint8_t> frame;
  if (!encodeFrame(info, px.data(), previous_.empty() ? nullptr : previous_.data(), frame)) {
    info.coding = 0;
    encodeFrame(info, px.data(), nullptr, frame);
  }
  const bool ok = sendBytes(fd, udp, toIp, toPort, index, frame);
  previous_ = px;
  lastFullId_ = id;  // every frame, full or reference-coded, is what the next one builds on
  std::lock_guard<std::mutex> g(lock_);
  ++sentTotal_;
  if (config_.keepSent == 0) return ok;
  if (sent_.size() >= config_.keepSent) sent_.erase(sent_.begin());
  sent_.push_back({id, std::move(px)});
  return ok;
}

void Streamer::run() {
  size_t handled = 0;
  uint32_t index = 0;
  while (running_) {
    if (!camera_.waitFor(kStreamStart, handled + 1, 50)) continue;
    const auto requests = camera_.messages(kStreamStart);
    const Message m = requests[handled];
    handled = requests.size();
    if (m.awaitingLink) continue;  // a restarted camera streams to its linked host only
    const uint32_t restarts = camera_.restarts();
    const uint16_t port = uint16_t(m.bytes[8] << 8 | m.bytes[9]);  // network order in the first two bytes
    const uint32_t wanted = m.u32(4);
    const size_t stops = camera_.count(kStreamStop);
    int fd = -1;
    bool udp = config_.kind == StreamKind::kUdp;
    if (udp) {
      // Pieces leave from the stream port with fixed source ports, else from a port of the system's choice.
      fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = addr(camera_.ip(), camera_.config().fixedSourcePorts ? config_.streamPort : 0);
      if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        fd = -1;
      }
      int big = 1 << 20;
      setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
      socklen_t al = sizeof a;
      if (fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &al) == 0) sourcePort_ = ntohs(a.sin_port);
    } else if (config_.kind == StreamKind::kTcpCameraListens) {
      pollfd p{listenFd_, POLLIN, 0};
      sockaddr_in peer{};
      socklen_t peerLength = sizeof peer;
      if (poll(&p, 1, 2000) > 0) fd = accept(listenFd_, reinterpret_cast<sockaddr*>(&peer), &peerLength);
      if (fd >= 0) peerIp_ = peer.sin_addr.s_addr;
    } else {
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = addr(camera_.ip(), 0);
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      const sockaddr_in to = addr(m.fromIp, port);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        fd = -1;
      }
    }
    if (fd < 0) continue;
    previous_.clear();
    video_.reset();  // a new stream starts with a key picture
    // Ticks keep the frame rate: each waits for its own deadline, whatever sending and rendering took. A
    // tick that falls behind by more than a whole interval starts the count again instead of sending a burst.
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(config_.intervalMs);
    auto tick = Clock::now();
    for (uint32_t n = 0; running_ && (config_.frames == 0 || n < config_.frames); ++n, ++index) {
      if (camera_.count(kStreamStop) > stops || camera_.messages(kStreamStart).size() > handled) break;
      if (camera_.restarts() != restarts) break;
      // A request without a known kind (older hosts send 0) gets thermal frames.
      const bool thermal = (wanted & 2) || !(wanted & 4);
      if (thermal && !sendFrame(fd, udp, m.fromIp, port, index)) break;
      if (thermal && config_.frameSent) config_.frameSent(index + 1);
      // Half a tick apart, as a camera's two encoders would be, so neither replaces the other at the host.
      if (thermal && (wanted & 4)) std::this_thread::sleep_until(tick + interval / 2);
      if ((wanted & 4) && !sendVideoFrame(fd, udp, m.fromIp, port, index)) break;
      tick += interval;
      const auto now = Clock::now();
      if (now > tick + interval) tick = now;
      std::this_thread::sleep_until(tick);
    }
    // Wait for the stop (or a new request) before closing, so the host sees the whole stream.
    // A restart ends the stream at once: the camera has forgotten it.
    while (running_ && camera_.count(kStreamStop) == stops && camera_.messages(kStreamStart).size() == handled &&
           camera_.restarts() == restarts)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sourcePort_ = 0;
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
}

}  // namespace camsim
