/*
 * Finds the IPv4 addresses the client works with, from small text files and from the host's name,
 * interfaces and routing table. readAddressFile looks in the folder addressFileFolder picks and
 * returns raw text, in the form parseBindIp and parseEnumIp break down through
 * parseLeadingAddress. hostAddresses turns to interfaceAddresses when the host name leads to
 * loopback. Addresses stay in wire form, first octet in the lowest byte, and no state is kept
 * between calls.
 */
#include "net/net_config.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace brx {

std::string executableFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  // readlink does not terminate the path, so the string is built from the returned length.
  std::string s(path, static_cast<size_t>(n));
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

uint32_t parseLeadingAddress(const std::string& text) {
  unsigned a, b, c, d;
  // Text after the fourth number is ignored, so a trailing carriage return or remark does no harm.
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return 0;
  if (a > 255 || b > 255 || c > 255 || d > 255) return 0;
  return a | b << 8 | c << 16 | d << 24;
}

uint32_t parseBindIp(const std::string& text) {
  if (text.size() <= 6) return 0;
  return parseLeadingAddress(text);
}

std::vector<uint32_t> parseEnumIp(const std::string& text) {
  std::vector<uint32_t> out;
  size_t start = 0;
  while (start < text.size() && out.size() < kMaxEnumTargets) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    uint32_t ip = parseLeadingAddress(text.substr(start, end - start));
    if (ip != 0) out.push_back(ip);
    start = end + 1;
  }
  return out;
}

std::string addressFileFolder() {
  const char* named = std::getenv(kAddressFolderVariable);
  if (!named || !*named) return executableFolder();
  std::string folder = named;
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string readAddressFile(const char* fileName, size_t limit) {
  const std::string folder = addressFileFolder();
  if (folder.empty()) return {};
  std::ifstream in(folder + fileName, std::ios::binary);
  if (!in) return {};
  std::string data(limit, '\0');
  in.read(&data[0], static_cast<std::streamsize>(limit));
  // A file shorter than `limit` ends the read early; cutting to the count read drops the zero
  // filler.
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

namespace {
bool isLoopback(uint32_t ip) { return (ip & 0xFF) == 127; }
uint32_t wireOf(const sockaddr* a) { return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr; }
}  // namespace

std::vector<LocalAddress> interfaceAddresses(bool withLink) {
  std::vector<LocalAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  // With two flags wanted, both must be set, hence the comparison with the whole mask below.
  const unsigned wanted = withLink ? unsigned(IFF_UP | IFF_RUNNING) : unsigned(IFF_UP);
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) ||
        (i->ifa_flags & wanted) != wanted)
      continue;
    LocalAddress a;
    a.ip = wireOf(i->ifa_addr);
    // The flag is checked first because Linux keeps a point-to-point peer's address in the same
    // field.
    if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET)
      a.broadcast = wireOf(i->ifa_broadaddr);
    if (a.broadcast == 0 && i->ifa_netmask) a.broadcast = a.ip | ~wireOf(i->ifa_netmask);  // none configured
    out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

HostAddresses hostAddresses(const char* hostName) {
  HostAddresses out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;  // one entry per address, not one per socket type
  addrinfo* list = nullptr;
  if (getaddrinfo(hostName, nullptr, &hints, &list) != 0 || !list) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    LocalAddress l;
    l.ip = wireOf(a->ai_addr);
    // The last octet is the highest byte in wire form, so this sets it to 255 whatever the real
    // mask is.
    l.broadcast = l.ip | 0xFF000000u;
    out.list.push_back(l);
  }
  freeaddrinfo(list);
  out.resolved = !out.list.empty();
  // Only the first address decides; if it is loopback, the whole list is replaced.
  if (out.resolved && isLoopback(out.list.front().ip)) {
    std::vector<LocalAddress> lan = interfaceAddresses();
    if (lan.empty())
      out.noLan = true;
    else
      out.list = std::move(lan);
  }
  return out;
}

std::string ipText(uint32_t ip) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF, ip >> 24);
  return buf;
}

uint32_t sourceAddressFor(uint32_t ip, uint16_t port, uint32_t bound) {
  if (bound != 0) return bound;
  // A connected datagram socket learns its route and source without sending anything.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ip;
  to.sin_port = htons(port);
  sockaddr_in own{};
  socklen_t length = sizeof own;
  // connect makes the system choose the route, and only then can getsockname report the source
  // address.
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) == 0;
  close(fd);
  return ok ? own.sin_addr.s_addr : 0;
}

}  // namespace brx
