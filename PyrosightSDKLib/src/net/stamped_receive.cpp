/*
 * Receives a datagram through recvmsg, so that payload, sender address and kernel timestamp come
 * from a single call.
 */
#include "net/stamped_receive.h"

#include <sys/socket.h>

#include <cstring>
#include <ctime>

namespace brx {

ssize_t receiveStamped(int fd, uint8_t* buffer, size_t size, int flags, StampedDatagram* out) {
  *out = StampedDatagram{};
  iovec part{buffer, size};
  // Room for one timestamp message, aligned because recvmsg writes cmsghdr structures into it.
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(timespec))];
  msghdr m{};
  m.msg_name = &out->from;
  m.msg_namelen = sizeof out->from;
  m.msg_iov = &part;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd, &m, flags);
  out->fromLength = n < 0 ? 0 : m.msg_namelen;
  if (n < 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec t;
    std::memcpy(&t, CMSG_DATA(c), sizeof t);
    // 2 seconds and 500 nanoseconds give 2000000500; without a timestamp message the field stays
    // 0.
    out->receivedNs = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  }
  return n;
}

}  // namespace brx
