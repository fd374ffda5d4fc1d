/*
 * Sends command questions from a port of its own and waits there for the answers. The constructor
 * ends either with a bound socket or with fd_ at -1, in which case send() and receive() return
 * false at once. ask() puts the bound port into the question, and receive() alternates
 * non-blocking reads with poll() until a valid command arrives or the time is up. The object owns
 * the descriptor and closes it when destroyed.
 */
#include "net/moment_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/command_words.h"
#include "net/stamped_receive.h"
#include "platform/clock.h"

namespace brx {

MomentSocket::MomentSocket(uint32_t localIp) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  int one = 1;
  // The result is not needed: without kernel time stamps a datagram's receivedNs is 0, which
  // stands for not known.
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = localIp;
  // sin_port is still 0, so bind() lets the system pick a free port and getsockname() reads it
  // back into local.
  socklen_t length = sizeof local;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
  portWord_ = local.sin_port;  // already in network order, as the command port is carried
}

MomentSocket::~MomentSocket() {
  if (fd_ >= 0) close(fd_);
}

bool MomentSocket::send(const void* bytes, size_t length, uint32_t ip, uint16_t port) const {
  if (fd_ < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(port);
  return sendto(fd_, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(length);
}

bool MomentSocket::ask(uint32_t ip, uint16_t port) const {
  uint8_t question[8];
  putU32(question, word::kEnumRequest);
  putU32(question + 4, portWord_);
  return send(question, sizeof question, ip, port);
}

bool MomentSocket::receive(uint32_t ms, Datagram* out) const {
  if (fd_ < 0) return false;
  const uint32_t start = tickMs();
  for (;;) {
    uint8_t buffer[kMaxDatagram];
    StampedDatagram d;
    const ssize_t n = receiveStamped(fd_, buffer, sizeof buffer, 0, &d);
    // Datagrams too short for a word, or with a word that is not valid, are skipped without ending
    // the wait.
    if (n >= 4 && validWord(getU32(buffer))) {
      out->ip = d.from.sin_addr.s_addr;
      out->word = getU32(buffer);
      out->payload.assign(buffer + 4, buffer + n);
      out->receivedNs = d.receivedNs;
      return true;
    }
    // An interrupted call, an empty queue and a refused earlier send leave the socket usable;
    // other errors end the wait.
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNREFUSED) return false;
    // The time is checked after the read, so even ms = 0 picks up a datagram already queued. With
    // ms = 500 and 180 ms gone, poll() waits at most 320 ms more.
    const uint32_t waited = ticksSince(start);
    if (waited >= ms) return false;
    if (n >= 0 || errno == EINTR) continue;  // not a command: the next datagram
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, static_cast<int>(ms - waited));
  }
}

}  // namespace brx
