// A UDP socket of the moment: bound to the channel's address and a port the system picks, for the questions one
// wait asks a camera (the enumeration question that says whom the camera names as its controller).
//
// A camera answers a question to the port it came from, and the enumeration question names that port too, so the
// answer comes to this socket whichever of the two a camera goes by. A host that only knows the camera's address
// and forges answers blind aims at the fixed command port: nothing it sends reaches this one. Only a host that
// sees the traffic can still answer here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brx {

class MomentSocket {
 public:
  // `localIp` in wire form; 0: any address.
  explicit MomentSocket(uint32_t localIp);
  ~MomentSocket();
  MomentSocket(const MomentSocket&) = delete;
  MomentSocket& operator=(const MomentSocket&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // The port as requests carry it (network byte order in the low half, as the command port is sent).
  uint32_t portWord() const { return portWord_; }
  // One datagram to ip:port (port in host order).
  bool send(const void* bytes, size_t length, uint32_t ip, uint16_t port) const;
  // Sends the enumeration question, naming this socket's port.
  bool ask(uint32_t ip, uint16_t port) const;

  struct Datagram {
    uint32_t ip = 0;         // sender, wire form
    int64_t receivedNs = 0;  // when the kernel took it in (wall clock); 0: not known
    uint32_t word = 0;
    std::vector<uint8_t> payload;
  };
  // Waits at most `ms` for one command datagram (at least a word); false when none came in that time.
  bool receive(uint32_t ms, Datagram* out) const;

 private:
  int fd_ = -1;
  uint32_t portWord_ = 0;
};

}  // namespace brx
