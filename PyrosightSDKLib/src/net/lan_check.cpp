#include "net/lan_check.h"

#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "net/net_config.h"

namespace brx {
namespace {
std::atomic<EchoProbe> g_probe{nullptr};
}

void setEchoProbe(EchoProbe probe) { g_probe.store(probe); }

bool defaultEchoProbe(uint32_t ip, uint32_t timeoutMs) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return false;
  uint8_t packet[sizeof(icmphdr) + 32] = {};
  icmphdr hdr{};
  hdr.type = ICMP_ECHO;
  hdr.un.echo.sequence = htons(1);
  std::memcpy(packet, &hdr, sizeof hdr);  // the kernel fills identifier and checksum
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  bool answered = false;
  if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(sizeof packet)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeoutMs)) == 1) {
      uint8_t reply[128];
      ssize_t n = recv(fd, reply, sizeof reply, 0);
      answered = n >= ssize_t(sizeof(icmphdr)) && reply[0] == ICMP_ECHOREPLY;
    }
  }
  close(fd);
  return answered;
}

int lanCheck(uint32_t ip) {
  if (ip == 0 || ip == htonl(INADDR_LOOPBACK)) return 0;
  EchoProbe probe = g_probe.load();
  if (!probe) probe = defaultEchoProbe;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (probe(ip, 200)) return 1;
  }
  return 0;
}

int lanConnected() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return 0;
  HostAddresses own = hostAddresses(host);
  if (!own.resolved || own.noLan) return 0;
  // An interface keeps its address with the cable out, and the host answers its own echo all the same: only
  // an address on an interface that has a link counts.
  const std::vector<LocalAddress> linked = interfaceAddresses(true);
  for (const LocalAddress& a : own.list) {
    for (const LocalAddress& l : linked)
      if (l.ip == a.ip) return lanCheck(a.ip);
  }
  return 0;
}

}  // namespace brx
