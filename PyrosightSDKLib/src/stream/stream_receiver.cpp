#include "stream/stream_receiver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "brx/brx_types.h"
#include "decode/frame_decoder.h"
#include "decode/stream_header.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "stream/tcp_stream_framer.h"
#include "stream/udp_reassembler.h"
#include "video/h264_decoder_pool.h"

namespace brx {

namespace {
constexpr uint16_t kStreamPort = 33597;
constexpr int kReceiveBuffer = 655360;
constexpr int kPollMs = 50;  // how quickly a blocked receive notices a stop

sockaddr_in address(uint32_t wireIp, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = wireIp;
  a.sin_port = htons(port);
  return a;
}

// An outgoing stream connection leaves from the appointed address too, like every socket of the channel.
bool bindOutgoing(int fd, uint32_t localIp) {
  if (localIp == 0) return true;
  const sockaddr_in a = address(localIp, 0);
  return bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}
}  // namespace

StreamReceiver::StreamReceiver() = default;
StreamReceiver::~StreamReceiver() { stop(); }

uint32_t StreamReceiver::framesBroken() const { return broken_.load(); }

int StreamReceiver::start(const StreamSetup& s) {
  if (running_.load()) return fail(BRX_ERR_BUSY, 0);
  if (!s.dataType || !s.frameBuffer || !s.onFrame) return fail(BRX_ERR_ARGUMENT, 0);
  const bool udp = s.transport == StreamTransport::kUdp;
  const int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(BRX_ERR_HOST_NAME, 0);
  boundPort_.store(0);
  if (s.transport == StreamTransport::kTcpOutgoing && !bindOutgoing(fd, s.localIp)) {
    close(fd);
    return fail(BRX_ERR_BIND, 0);
  }
  if (s.transport != StreamTransport::kTcpOutgoing) {
    int one = 1;
    if (!udp) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bool bound = false;
    uint16_t port = s.bindPort ? s.bindPort : kStreamPort;
    for (int attempt = 0; attempt < (s.bindPort ? 1 : 129) && !bound; ++attempt) {
      sockaddr_in a = address(s.localIp, port);
      bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (!bound) port = uint16_t(port + 256);  // the next port as the command port walks: +1 in network order
    }
    if (!bound) {
      close(fd);
      return fail(BRX_ERR_BIND, 0);
    }
    boundPort_.store(port);
    // Listening before the camera is asked for the stream, so its connect cannot come too early.
    if (s.transport == StreamTransport::kTcpIncoming && listen(fd, 1) != 0) {
      close(fd);
      return fail(BRX_ERR_BIND, 0);
    }
  }
  if (!udp) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  int rcv = 0;
  socklen_t len = sizeof rcv;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, &len) != 0) rcv = 8192;
  if (rcv < kReceiveBuffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);

  setup_ = s;
  maxFrame_ = size_t(s.primary) + kFrameHeaderBytes;
  maxVideo_ = size_t(s.secondary) + kFrameHeaderBytes;
  room_ = std::max(maxFrame_, maxVideo_);
  try {
    handOff_.assign(std::max(2 * maxFrame_, maxVideo_), 0);
    // Frames are decoded into a buffer that lives exactly as long as the decode thread, so no owner can free
    // it under a running stream; the caller's buffer only has to exist at start.
    frames_.assign(maxFrame_ + (s.secondary ? maxVideo_ : 0), 0);
    VideoDecodeFn video;
    if ((s.dataType & 4) && s.videoDecoder >= 0) {
      const int index = s.videoDecoder;
      video = [this, index](const uint8_t* unit, size_t length, uint8_t* out, size_t capacity, int* w, int* h) {
        return videoDecoderTaken_ && DecodeVideoUnit(index, unit, length, out, capacity, w, h) == kVideoOk;
      };
    }
    decoder_.reset(new FrameDecoder(s.dataType, maxFrame_, s.secondary ? maxVideo_ : 0, std::move(video)));
  } catch (const std::bad_alloc&) {
    close(fd);
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  socket_.store(fd);
  framesReceived_.store(0);
  broken_.store(0);
  framesDelivered_.store(0);
  lastFrameTick_.store(watchTickMs());
  frameReady_.reset();
  decodeRun_.store(true);
  decodeThread_.start([this](const std::atomic<bool>& run) { decodeLoop(run); });
  ended_.store(false);
  running_.store(true);
  switch (s.transport) {
    case StreamTransport::kUdp: streamThread_.start([this](const std::atomic<bool>& r) { udpLoop(r); }); break;
    case StreamTransport::kTcpOutgoing:
      streamThread_.start([this](const std::atomic<bool>& r) { tcpOutgoingLoop(r); });
      break;
    case StreamTransport::kTcpIncoming:
      streamThread_.start([this](const std::atomic<bool>& r) { tcpIncomingLoop(r); });
      break;
  }
  return 1;
}

void StreamReceiver::closeSockets() {
  for (auto* s : {&accepted_, &socket_}) {
    const int fd = s->exchange(-1);
    if (fd >= 0) {
      shutdown(fd, SHUT_RDWR);
      close(fd);
    }
  }
}

void StreamReceiver::stop() {
  if (!running_.exchange(false) && !decodeThread_.active() && !streamThread_.active()) return;
  // The stream thread polls its socket with a short time-out and leaves once its run flag drops; the sockets
  // are closed after it has gone so that no descriptor is reused under it.
  streamThread_.requestStop();
  streamThread_.join();
  closeSockets();
  decodeRun_.store(false);
  frameReady_.set();
  decodeThread_.join();
  std::lock_guard<std::mutex> g(frameLock_);
  decoder_.reset();
  std::vector<uint8_t>().swap(handOff_);
  std::vector<uint8_t>().swap(frames_);
  boundPort_.store(0);
}

void StreamReceiver::frameComplete(const uint8_t* frame, size_t bytes) {
  {
    std::lock_guard<std::mutex> g(frameLock_);
    std::memcpy(handOff_.data(), frame, bytes);
    handOffBytes_ = bytes;
  }
  frameReady_.set();
  lastFrameTick_.store(watchTickMs());
  framesReceived_.fetch_add(1);
}

void StreamReceiver::lostFrame(uint32_t frameId) {
  if (setup_.onLost) setup_.onLost(frameId);
}

void StreamReceiver::udpLoop(const std::atomic<bool>& run) {
  UdpPortReassembler reassembler(room_, *this);
  std::vector<uint8_t> datagram(kDatagramBytes);
  const int fd = socket_.load();
  while (run.load()) {
    if (!readable(fd, kPollMs)) continue;
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = recvfrom(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) continue;
      break;  // the socket itself failed: reported below
    }
    if (n == 0 && fl == 0) break;  // no datagram at all: the socket was shut down under the loop
    // A datagram of any length (none included) from anyone but the camera is ignored, never an end. The camera
    // is its address: it may send from any port, so each port's pieces are put together apart.
    if (from.sin_addr.s_addr != setup_.cameraIp) continue;
    reassembler.piece(ntohs(from.sin_port), datagram.data(), size_t(n));
    broken_.store(reassembler.framesBroken());
  }
  endedByItself(run);
}

void StreamReceiver::endedByItself(const std::atomic<bool>& run) {
  ended_.store(true);
  if (run.load() && setup_.onEnded) setup_.onEnded();
}

void StreamReceiver::tcpRead(int fd, const std::atomic<bool>& run) {
  TcpStreamFramer framer(room_, *this);
  while (run.load()) {
    if (!readable(fd, kPollMs)) continue;
    const ssize_t n = recv(fd, framer.writeArea(), framer.writeRoom(), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    framer.commit(size_t(n));  // every byte counts on a byte stream, however small the receive
  }
}

void StreamReceiver::tcpOutgoingLoop(const std::atomic<bool>& run) {
  const int fd = socket_.load();
  const sockaddr_in camera = address(setup_.cameraIp, setup_.cameraStreamPort);
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  bool connected = false;
  const uint32_t start = tickMs();
  int attemptFd = fd;
  while (run.load() && ticksSince(start) < 2000) {
    if (connect(attemptFd, reinterpret_cast<const sockaddr*>(&camera), sizeof camera) == 0 || errno == EISCONN) {
      connected = true;
      break;
    }
    if (errno == EINPROGRESS || errno == EALREADY) {
      pollfd p{attemptFd, POLLOUT, 0};
      if (poll(&p, 1, 5) > 0) {
        int err = 0;
        socklen_t el = sizeof err;
        getsockopt(attemptFd, SOL_SOCKET, SO_ERROR, &err, &el);
        if (err == 0) {
          connected = true;
          break;
        }
      } else {
        continue;
      }
    }
    // A refused connect leaves the socket unusable: retry with a fresh one after 5 ms.
    sleepMs(5);
    const int fresh = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fresh < 0) break;
    if (!bindOutgoing(fresh, setup_.localIp)) {
      close(fresh);
      break;
    }
    int one = 1;
    setsockopt(fresh, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fresh, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    const int old = socket_.exchange(fresh);
    if (old >= 0) close(old);
    attemptFd = fresh;
  }
  if (connected && run.load()) {
    fcntl(attemptFd, F_SETFL, flags & ~O_NONBLOCK);
    if (setup_.token) {
      uint8_t t[4];
      storeU32(t, setup_.token);
      send(attemptFd, t, 4, MSG_NOSIGNAL);
    }
    tcpRead(attemptFd, run);
  }
  endedByItself(run);
}

void StreamReceiver::tcpIncomingLoop(const std::atomic<bool>& run) {
  const int fd = socket_.load();
  while (run.load()) {
    if (!readable(fd, kPollMs)) continue;
    sockaddr_in peer{};
    socklen_t pl = sizeof peer;
    const int c = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &pl, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      break;
    }
    // Anyone may connect to the stream port: only the camera's connection is the stream.
    if (peer.sin_addr.s_addr != setup_.cameraIp) {
      close(c);
      continue;
    }
    accepted_.store(c);
    tcpRead(c, run);
    break;
  }
  endedByItself(run);
}

long StreamReceiver::copyVideoUnit(int kind, uint8_t* out, size_t capacity) {
  std::lock_guard<std::mutex> g(frameLock_);
  const VideoUnits* u = decoder_ ? decoder_->videoUnits() : nullptr;
  if (!u || kind < VideoUnits::kSps || kind > VideoUnits::kVcl) return -1;
  return long(u->copy(VideoUnits::Kind(kind), out, capacity));
}

void StreamReceiver::decodeLoop(const std::atomic<bool>& run) {
  decoder_->restart();
  // The channel's pool decoder belongs to this thread for the stream's life.
  videoDecoderTaken_ = (setup_.dataType & 4) && setup_.videoDecoder >= 0 &&
                       OpenVideoDecoder(setup_.videoDecoder) == kVideoOk;
  struct GiveBack {
    StreamReceiver& r;
    ~GiveBack() {
      if (r.videoDecoderTaken_) CloseVideoDecoder(r.setup_.videoDecoder);
      r.videoDecoderTaken_ = false;
    }
  } giveBack{*this};
  while (decodeRun_.load() && run.load()) {
    frameReady_.wait();
    if (!decodeRun_.load()) break;
    FrameDecoder::Result r;
    {
      std::lock_guard<std::mutex> g(frameLock_);
      r = decoder_->decode(handOff_.data(), handOffBytes_, frames_.data());
    }
    if (r.outcome == FrameDecoder::Outcome::Delivered) {
      framesDelivered_.fetch_add(1);
      setup_.onFrame(r.frame);
    } else if (r.outcome == FrameDecoder::Outcome::Lost) {
      lostFrame(r.frameId);
    }
  }
}

}  // namespace brx
