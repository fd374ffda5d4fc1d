// A peer on the LAN that speaks in a camera's name, for tests that run in a network namespace of their own
// (loopback only), where nothing it forges can leave: UDP datagrams with any source address and port through a
// raw socket, and a peer that sees the traffic to a camera and answers the camera's requests before it does.
#pragma once
#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace lanforger {

constexpr uint16_t kCameraPort = 33596;

// UDP datagrams with any source address and port.
class Spoofer {
 public:
  Spoofer() : fd_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
  ~Spoofer() {
    if (fd_ >= 0) close(fd_);
  }
  Spoofer(const Spoofer&) = delete;
  Spoofer& operator=(const Spoofer&) = delete;
  bool ready() const { return fd_ >= 0; }
  // Addresses in wire form, ports in host order.
  bool send(uint32_t fromIp, uint16_t fromPort, uint16_t toPort, const std::vector<uint8_t>& payload,
            uint32_t toIp = htonl(INADDR_LOOPBACK)) const {
    std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + payload.size());
    iphdr ip{};
    ip.version = 4;
    ip.ihl = 5;
    ip.ttl = 64;
    ip.protocol = IPPROTO_UDP;
    ip.tot_len = htons(uint16_t(packet.size()));
    ip.saddr = fromIp;
    ip.daddr = toIp;
    udphdr udp{};
    udp.source = htons(fromPort);
    udp.dest = htons(toPort);
    udp.len = htons(uint16_t(sizeof udp + payload.size()));  // no checksum: allowed over IPv4
    std::memcpy(packet.data(), &ip, sizeof ip);
    std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
    std::copy(payload.begin(), payload.end(), packet.begin() + sizeof ip + sizeof udp);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = toIp;
    return sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           ssize_t(packet.size());
  }

 private:
  int fd_;
};

inline uint32_t wordAt(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A command word and its payload.
inline std::vector<uint8_t> message(uint32_t word, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m(4 + payload.size());
  for (int i = 0; i < 4; ++i) m[size_t(i)] = uint8_t(word >> (8 * i));
  std::copy(payload.begin(), payload.end(), m.begin() + 4);
  return m;
}

// Sees every UDP datagram this namespace delivers to the camera's command port (a raw socket gets a copy of
// each) and answers the requests it was given at once, in the camera's name, from the camera's command port and
// from others in turn, to the port the request came from. Requests over TCP it does not see.
// Cued by the camera's own answers instead, it speaks right after the camera: each datagram the camera sends
// with a word it was given (other than its own forgery) is followed by its message, to the same port.
class RequestForger {
 public:
  struct Answer {
    uint32_t requestWord;          // or the camera's answer word, when cued by the camera's answers
    std::vector<uint8_t> message;  // empty: the request is only counted
  };
  enum class Cue { kRequest, kCamerasAnswer };
  RequestForger(const Spoofer& spoofer, uint32_t cameraIp, std::vector<Answer> answers, Cue cue = Cue::kRequest)
      : fd_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP)),
        cue_(cue),
        thread_([this, &spoofer, cameraIp, a = std::move(answers)] { run(spoofer, cameraIp, a); }) {}
  ~RequestForger() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool ready() const { return fd_ >= 0; }
  uint32_t seen() const { return seen_.load(); }  // requests of the words given
  uint32_t answered() const { return answered_.load(); }

 private:
  void run(const Spoofer& spoofer, uint32_t cameraIp, const std::vector<Answer>& answers) {
    uint8_t buffer[2048];
    for (uint32_t n = 0; !stop_ && fd_ >= 0;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got < ssize_t(sizeof(iphdr))) continue;
      iphdr ip;
      std::memcpy(&ip, buffer, sizeof ip);
      const size_t at = size_t(ip.ihl) * 4;
      const bool onCamerasAnswer = cue_ == Cue::kCamerasAnswer;
      if ((onCamerasAnswer ? ip.saddr : ip.daddr) != cameraIp || size_t(got) < at + sizeof(udphdr) + 4) continue;
      udphdr udp;
      std::memcpy(&udp, buffer + at, sizeof udp);
      if (!onCamerasAnswer && ntohs(udp.dest) != kCameraPort) continue;
      const uint8_t* payload = buffer + at + sizeof udp;
      const size_t length = size_t(got) - at - sizeof udp;
      const uint32_t word = wordAt(payload);
      // Where the request came from, or where the camera's answer went.
      const uint32_t peerIp = onCamerasAnswer ? ip.daddr : ip.saddr;
      const uint16_t peerPort = ntohs(onCamerasAnswer ? udp.dest : udp.source);
      for (const Answer& a : answers) {
        if (a.requestWord != word) continue;
        if (onCamerasAnswer && a.message.size() == length && std::equal(a.message.begin(), a.message.end(), payload))
          continue;  // its own
        ++seen_;
        if (a.message.empty()) continue;
        const uint16_t from = n++ % 2 ? uint16_t(40000 + n % 1000) : kCameraPort;
        if (spoofer.send(cameraIp, from, peerPort, a.message, peerIp)) ++answered_;
      }
    }
  }

  int fd_;
  const Cue cue_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> seen_{0};
  std::atomic<uint32_t> answered_{0};
  std::thread thread_;
};

}  // namespace lanforger
