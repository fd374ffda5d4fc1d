/*
 * Plays two network peers over plain UDP sockets: a camera that answers enumeration and set
 * requests, and a DHCP client that builds and parses its own packets. Both ask
 * inPrivateNetworkNamespace() before they open a socket to serve or speak on, because they use
 * broadcasts and well-known ports. The responder polls in a loop on the caller's thread while
 * other threads may read its record or stop it. The client works in pairs of send() and await(),
 * tied together by the transaction id, and needs a successful open() first.
 */
#include "lan_peers.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace camsim {
namespace {

// memcpy keeps the bytes in memory order and allows unaligned offsets. Addresses therefore stay in
// wire form; other DHCP numbers need ntohl or htonl at the call.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

bool inPrivateNetworkNamespace() {
  // Never the namespace of process 1 (where that can be seen) ...
  struct stat mine, init;
  if (::stat("/proc/thread-self/ns/net", &mine) != 0) return false;
  // A namespace is identified by inode and device together. If process 1 cannot be inspected, the
  // decision rests on the interfaces alone.
  if (::stat("/proc/1/ns/net", &init) == 0 && mine.st_ino == init.st_ino && mine.st_dev == init.st_dev) return false;
  // ... and nothing but loopback and veth ends in it: the namespaces the tests make.
  struct if_nameindex* names = ::if_nameindex();
  if (!names) return false;
  bool onlyVeth = true;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  for (struct if_nameindex* i = names; onlyVeth && i->if_index != 0; ++i) {
    if (std::strcmp(i->if_name, "lo") == 0) continue;
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq r{};
    std::strncpy(r.ifr_name, i->if_name, IFNAMSIZ - 1);
    r.ifr_data = reinterpret_cast<char*>(&info);
    // The driver name decides, not the interface name, which anyone may choose. An interface that
    // cannot be queried counts as a real one, so a failure leads to refusal.
    onlyVeth = fd >= 0 && ::ioctl(fd, SIOCETHTOOL, &r) == 0 && std::strcmp(info.driver, "veth") == 0;
  }
  if (fd >= 0) ::close(fd);
  ::if_freenameindex(names);
  return onlyVeth;
}

IpCfgResponder::Record IpCfgResponder::record() const {
  std::lock_guard<std::mutex> g(lock_);
  return record_;
}

bool IpCfgResponder::serve(int seconds, std::string* error) {
  if (!inPrivateNetworkNamespace()) {
    if (error) *error = "refusing to answer broadcasts outside a private network namespace";
    return false;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(33596);
  if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (error) *error = "cannot bind UDP port 33596";
    if (fd >= 0) ::close(fd);
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  uint8_t buf[1500];
  // The 100 ms poll below bounds how long stop() goes unnoticed. Nothing sets running_ back to
  // true, so a responder that was stopped does not serve again.
  while (running_ && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 4) continue;
    const uint32_t w = rd32(buf);
    if (w == 0x5BB5B5C1 && n == 4) {
      // The 4-byte word plus the 124-byte record. Record offsets are shifted by 4 here, and bytes
      // not written below stay zero.
      uint8_t out[128] = {};
      wr32(out, 0x5BB5B5C1);
      {
        std::lock_guard<std::mutex> g(lock_);
        std::memcpy(out + 4, record_.mac, 6);
        // At most 31 characters go into the 32-byte name field, so the zeroed last byte always
        // ends the string.
        std::strncpy(reinterpret_cast<char*>(out + 12), record_.name.c_str(), 31);
        wr32(out + 44, uint32_t(record_.serial));
        wr32(out + 48, uint32_t(record_.dhcp));
        wr32(out + 52, record_.ip);
        wr32(out + 56, record_.mask);
        wr32(out + 60, record_.gateway);
        wr32(out + 112, record_.firmware1);
        wr32(out + 116, record_.firmware2);
        wr32(out + 124, uint32_t(record_.upTime));
        // The up time grows by one per answer, not per second, so consecutive answers differ.
        ++record_.upTime;
      }
      ::sendto(fd, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&from), fl);
    } else if (w == 0x5BB5B5C2 && n == 128) {
      // A set request changes only the name, DHCP flag, address, mask and gateway; the MAC, serial
      // number, firmware words and up time keep their values.
      std::lock_guard<std::mutex> g(lock_);
      if (std::memcmp(buf + 4, record_.mac, 6) != 0) continue;  // another camera's record
      // The name may fill all 32 bytes without a terminator, so strnlen limits the read.
      record_.name.assign(reinterpret_cast<const char*>(buf + 12), strnlen(reinterpret_cast<const char*>(buf + 12), 32));
      record_.dhcp = int32_t(rd32(buf + 48));
      record_.ip = rd32(buf + 52);
      record_.mask = rd32(buf + 56);
      record_.gateway = rd32(buf + 60);
      ++sets_;
    }
  }
  ::close(fd);
  return true;
}

DhcpClient::DhcpClient(const std::string& interface, const uint8_t mac[6]) : interface_(interface) {
  std::memcpy(mac_, mac, 6);
  // Gives clients with different last MAC bytes different starting ids: a last byte of 4 makes
  // 0x1A2B3C04, and the first message goes out with 0x1A2B3C05.
  xid_ += mac[5];
}

DhcpClient::~DhcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool DhcpClient::open(std::string* error) {
  if (!inPrivateNetworkNamespace()) {
    if (error) *error = "refusing to speak DHCP outside a private network namespace";
    return false;
  }
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(68);
  if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, interface_.c_str(), socklen_t(interface_.size())) != 0 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (error) *error = "cannot bind UDP port 68 on " + interface_;
    return false;
  }
  return true;
}

// Builds a BOOTP request of 300 bytes with the DHCP options from offset 240 on. A requested or
// server address of 0 leaves its option out. The addresses arrive in wire form and are copied as
// they are.
bool DhcpClient::send(int type, uint32_t ciaddr, uint32_t requested, uint32_t server) {
  uint8_t m[300] = {};
  m[0] = 1;
  m[1] = 1;
  m[2] = 6;
  // Each message gets a new id, so await() cannot take a late answer to an earlier message for the
  // current one.
  wr32(m + 4, htonl(++xid_));
  m[10] = 0x80;  // broadcast flag: the client has no address yet
  wr32(m + 12, ciaddr);
  std::memcpy(m + 28, mac_, 6);
  const uint8_t cookie[4] = {99, 130, 83, 99};
  std::memcpy(m + 236, cookie, 4);
  size_t o = 240;
  m[o++] = 53, m[o++] = 1, m[o++] = uint8_t(type);
  if (requested) m[o++] = 50, m[o++] = 4, wr32(m + o, requested), o += 4;
  if (server) m[o++] = 54, m[o++] = 4, wr32(m + o, server), o += 4;
  m[o++] = 255;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(67);
  to.sin_addr.s_addr = INADDR_BROADCAST;
  return ::sendto(fd_, m, sizeof m, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(sizeof m);
}

DhcpClient::Reply DhcpClient::await(int timeoutMs) {
  Reply r;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t b[1500];
  for (;;) {
    // Worked out again on each pass, so unrelated packets cannot extend the timeout.
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return r;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) continue;
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = ::recvfrom(fd_, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    // Drops what is not a reply to this client's latest message. At least 241 bytes are needed for
    // one byte of options to exist.
    if (n < 241 || b[0] != 2 || ntohl(rd32(b + 4)) != xid_ || std::memcmp(b + 28, mac_, 6) != 0) continue;
    r.size = size_t(n);
    r.fromPort = ntohs(from.sin_port);
    r.xid = ntohl(rd32(b + 4));
    r.yiaddr = rd32(b + 16);
    // Each option is a code, a length and that many bytes: 53 1 2 sets type 2 and moves on by 3.
    // Code 0 is padding without a length, and 255 ends the list. An option that would run past the
    // packet stops the parsing, but what was read before it is kept.
    for (size_t i = 240; i < size_t(n);) {
      const int code = b[i];
      if (code == 0) {
        ++i;
        continue;
      }
      if (code == 255 || i + 1 >= size_t(n)) break;
      const size_t len = b[i + 1];
      if (i + 2 + len > size_t(n)) break;
      const uint8_t* v = b + i + 2;
      r.optionOrder.push_back(code);
      if (code == 53 && len == 1) r.type = v[0];
      if (len == 4) {
        const uint32_t x = rd32(v);
        // Addresses stay in wire form, while the three times are converted to host order.
        if (code == 1) r.mask = x;
        if (code == 3) r.router = x;
        if (code == 54) r.server = x;
        if (code == 51) r.lease = ntohl(x);
        if (code == 58) r.renewal = ntohl(x);
        if (code == 59) r.rebinding = ntohl(x);
      }
      i += 2 + len;
    }
    return r;
  }
}

// A failed send and a timeout look the same to the caller: a Reply whose type is 0.
DhcpClient::Reply DhcpClient::discover(uint32_t requested, int timeoutMs) {
  if (!send(1, 0, requested, 0)) return Reply{};
  return await(timeoutMs);
}

DhcpClient::Reply DhcpClient::request(uint32_t address, uint32_t server, int timeoutMs) {
  if (!send(3, 0, address, server)) return Reply{};
  return await(timeoutMs);
}

// Release names the address in the ciaddr field, decline in option 50. Neither waits for a reply,
// so true only means that the packet was sent.
bool DhcpClient::release(uint32_t address, uint32_t server) { return send(7, address, 0, server); }
bool DhcpClient::decline(uint32_t address, uint32_t server) { return send(4, 0, address, server); }

}  // namespace camsim
