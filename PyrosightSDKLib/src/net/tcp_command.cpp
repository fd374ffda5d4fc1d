// The TCP command connection to a linked camera and its receive thread.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "channel/channel_table.h"
#include "net/command_words.h"
#include "net/net_comm.h"
#include "net/net_config.h"
#include "net/net_trace.h"
#include "net/tcp_records.h"
#include "platform/clock.h"

namespace brx {

// In short steps, so that a channel being freed does not wait out the connect.
bool CNetComm::waitWritable(int fd, uint32_t timeoutMs) const {
  const uint32_t start = tickMs();
  for (;;) {
    const uint32_t waited = ticksSince(start);
    if (aborting_.load() || waited >= timeoutMs) return false;
    pollfd p{fd, POLLOUT, 0};
    const int rc = poll(&p, 1, static_cast<int>(std::min<uint32_t>(timeoutMs - waited, 10)));
    if (rc == 1) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

bool CNetComm::connectTcp(uint32_t ip, uint16_t port, uint32_t timeoutMs) {
  closeTcp();  // ends and joins an earlier connection's thread first
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    trace("Failed to create sockets, error code: %d", errno);
    return false;
  }
  // From the same address as the UDP sockets: the camera streams to the address its command link comes from.
  if (appointedIp_ != 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = appointedIp_;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      trace("Failed to bind a socket to ip %s, error code: %d", ipText(appointedIp_).c_str(), errno);
      close(fd);
      return false;
    }
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    trace("ioctl failed, error code: %d", errno);
    close(fd);
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(port);
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  if (rc != 0 && errno != EINPROGRESS) {
    trace("connect failed, error code: %d", errno);
    close(fd);
    return false;
  }
  if (rc != 0) {
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (!waitWritable(fd, timeoutMs) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 ||
        error != 0) {
      trace("connect failed, error code: %d", error);
      close(fd);
      return false;
    }
  }
  if (fcntl(fd, F_SETFL, flags) < 0) {
    trace("connect failed, error code: %d", errno);
    close(fd);
    return false;
  }
  // A camera that stops reading must not hold a sender (and the send lock) for ever.
  timeval sendLimit{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  {
    std::lock_guard<std::mutex> g(sendLock_);
    tcpSocket_ = fd;
  }
  if (!tcpCommandThread_.start([this, fd](const std::atomic<bool>& running) { tcpReceiveLoop(running, fd); })) {
    std::lock_guard<std::mutex> g(sendLock_);
    close(fd);
    tcpSocket_ = -1;
    return false;
  }
  return true;
}

void CNetComm::closeTcp() {
  tcpCommandThread_.requestStop();
  if (tcpCommandThread_.isCurrentThread()) {
    // The receive thread closing its own connection: it ends right after; its owner joins it later.
    std::lock_guard<std::mutex> g(sendLock_);
    if (tcpSocket_ >= 0) {
      shutdown(tcpSocket_, SHUT_RDWR);
      close(tcpSocket_);
      tcpSocket_ = -1;
    }
    return;
  }
  {
    std::lock_guard<std::mutex> g(sendLock_);
    if (tcpSocket_ >= 0) shutdown(tcpSocket_, SHUT_RDWR);  // wakes the blocking receive
  }
  tcpCommandThread_.join();  // the thread closes the socket as it leaves
}

void CNetComm::tcpReceiveLoop(const std::atomic<bool>& running, int fd) {
  TcpRecordReader reader;
  uint8_t chunk[kMaxDatagram];
  bool stopped = false;
  while (running.load() && !stopped) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !running.load()) break;
    reader.feed(chunk, static_cast<size_t>(n), [&](uint32_t w, const uint8_t* payload, uint32_t length) {
      if (stopped || !lockDispatchWhile(running)) {
        stopped = true;
        return;
      }
      dispatch(CommandOrigin::record(cameraIp_.load()), w, payload, length, &running);
      dispatchLock_.unlock();
    });
  }
  {
    std::lock_guard<std::mutex> g(sendLock_);
    if (tcpSocket_ == fd) {
      shutdown(fd, SHUT_RDWR);
      close(fd);
      tcpSocket_ = -1;
    }
  }
  // The camera ended the connection: the link goes with it (kept for a relink when reconnection is on).
  // A deliberate close clears the run flag first, and its closer already holds or handles the link.
  if (lockLinkWhile(&running)) {
    if (running.load() && linked_.load()) unlink(false, autoReconnectEnabled());
    linkLock_.unlock();
  }
}

}  // namespace brx
