// One datagram with its sender and the time the kernel took it in (the socket has SO_TIMESTAMPNS set): the link
// tells by that time which answers came after its request (see link_answers.h).
#pragma once
#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace brx {

struct StampedDatagram {
  sockaddr_in from{};
  socklen_t fromLength = 0;  // 0 with no sender: no datagram (the socket is being shut down)
  int64_t receivedNs = 0;    // wall clock; 0: not known
};

// recvmsg into `buffer`: the byte count, or -1 with errno as recvmsg leaves it.
ssize_t receiveStamped(int fd, uint8_t* buffer, size_t size, int flags, StampedDatagram* out);

}  // namespace brx
