/*
 * Answers DHCP requests from a table of 256 leases indexed by the last octet of the address.
 * start() resets the table, opens one socket for requests and one for replies, and starts the
 * thread running serve(), which passes packets from the served adapter to handle() and on to the
 * step for their message type. Replies are built over the request in the same buffer. A lease
 * turns offered or bound only after its reply has gone out, and notify() then announces it.
 */
#include "tools/dhcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brx/brx_tools.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "platform/le_bytes.h"
#include "tools/dhcp_options.h"

namespace brx {
namespace {

constexpr size_t kCiaddr = 12, kYiaddr = 16, kChaddr = 28, kSname = 44, kFile = 108;

// The signed difference keeps the order right when the 32-bit tick wraps: now = 5 and expiry =
// 0xFFFFFFF0 give 21, so expired. It holds for spans below 2^31 ms, and the lease of 172800000 ms
// fits.
bool expired(uint32_t now, uint32_t expiry) { return int32_t(now - expiry) > 0; }

void closeBoth(int& a, int& b) {
  for (int* fd : {&a, &b}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace

bool CDHCP::start(BRX_HWND window) {
  // The old thread must be gone before adapter_, leases_ and the sockets are replaced, since it
  // uses them without a lock.
  stop();
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return fail(BRX_ERR_HOST_NAME, false);
  hostName_ = host;
  uint32_t error = 0;
  Adapter a;
  if (!findAdapter(a, error)) return fail(error, false);
  if (!a.ethernet || !a.staticAddress) return fail(BRX_ERR_SOCKET, false);
  if (a.address == 0 || a.address == htonl(INADDR_LOOPBACK)) return fail(BRX_ERR_LOCAL_IP, false);
  adapter_ = a;
  for (Lease& l : leases_) l = Lease{};
  // Entries 0, 1 and 255 stay out of the pool, as do the server's own address and the gateway. A
  // missing gateway is 0 and hits entry 0, which is out already.
  for (int i = 2; i <= 254; ++i) leases_[i].inPool = 1;
  leases_[(ntohl(a.address)) & 255].inPool = 0;
  leases_[(ntohl(a.gateway)) & 255].inPool = 0;

  serverFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  replyFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (serverFd_ < 0 || replyFd_ < 0) return closeBoth(serverFd_, replyFd_), fail(BRX_ERR_HOST_NAME, false);
  const int on = 1;
  const socklen_t nameLength = socklen_t(a.name.size());
  if (::setsockopt(replyFd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::setsockopt(replyFd_, SOL_SOCKET, SO_BINDTODEVICE, a.name.c_str(), nameLength) != 0 ||
      ::setsockopt(serverFd_, SOL_SOCKET, SO_BINDTODEVICE, a.name.c_str(), nameLength) != 0 ||
      ::setsockopt(serverFd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
    return closeBoth(serverFd_, replyFd_), fail(BRX_ERR_HOST_NAME, false);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(replyFd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
    return closeBoth(serverFd_, replyFd_), fail(BRX_ERR_BIND, false);
  sockaddr_in port67 = any;
  port67.sin_port = htons(67);
  if (::bind(serverFd_, reinterpret_cast<sockaddr*>(&port67), sizeof port67) != 0)
    return closeBoth(serverFd_, replyFd_), fail(BRX_ERR_BIND, false);
  window_ = window && window->postCommand ? *window : BRX_Window{nullptr, nullptr};
  // Set before the thread exists, because serve() returns as soon as it reads false.
  run_ = true;
  try {
    thread_ = std::thread([this] { serve(); });
  } catch (...) {
    run_ = false;
    closeBoth(serverFd_, replyFd_);
    return fail(BRX_ERR_SOCKET, false);
  }
  running_ = true;
  return true;
}

void CDHCP::stop() {
  run_ = false;
  // Shutdown wakes a blocked recvmsg(), and serve() then sees the cleared run_. The descriptors
  // are closed only after the join, so the thread cannot use a number that has been handed out
  // again.
  for (int fd : {serverFd_, replyFd_})
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  closeBoth(serverFd_, replyFd_);
  running_ = false;
}

void CDHCP::serve() {
  uint8_t packet[dhcp::kMaxMessage];
  alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))];
  while (run_.load()) {
    iovec io{packet, sizeof packet};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    // recvmsg() overwrites this length, so it is set again each round.
    m.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(serverFd_, &m, 0);
    if (!run_.load()) return;
    if (n < 0) {
      if (errno != EINTR) sleepMs(10);
      continue;
    }
    // Only requests that arrived on the served adapter count.
    int arrival = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        arrival = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex;
    if (arrival != adapter_.index) continue;
    handle(packet, size_t(n));
  }
}

void CDHCP::handle(uint8_t* p, size_t n) {
  if (n < dhcp::kOptionsAt || p[0] != 1) return;
  const dhcp::Options o = dhcp::scanOptions(p, n);
  if (o.hasServer && o.server != 0 && o.server != adapter_.address) return;  // meant for another server
  if (p[kChaddr] != 0xE0 || p[kChaddr + 1] != 0xAA) return;
  const uint32_t ciaddr = getAt<uint32_t>(p, kCiaddr);
  switch (o.type) {
    case 1: discover(p, o.hasRequested, o.requested); break;
    case 3:
      // A client renewing its lease names its address in ciaddr and sends no option 50, hence the
      // fallback.
      if (o.hasRequested) request(p, o.requested);
      else if (ciaddr) request(p, ciaddr);
      break;
    case 4:
      if (o.hasRequested) decline(p, o.requested);
      else if (ciaddr) decline(p, ciaddr);
      break;
    case 7:
      if (ciaddr) release(p, ciaddr);
      else if (o.hasRequested) release(p, o.requested);
      break;
    default: break;
  }
}

void CDHCP::discover(uint8_t* p, bool hasRequested, uint32_t requested) {
  const uint8_t* mac = p + kChaddr;
  int chosen = -1;
  // A client known by its MAC gets its old entry back, even one still offered or bound. If it asks
  // for a different address the MAC is wiped first, so the entry is then chosen only when free.
  for (int i = 1; i <= 255 && chosen < 0; ++i) {
    Lease& l = leases_[i];
    if (std::memcmp(l.mac, mac, 6) != 0) continue;
    if (hasRequested && int(ntohl(requested) & 255) != i) std::memset(l.mac, 0, 6);
    if (l.inPool && (l.state == kFree || std::memcmp(l.mac, mac, 6) == 0)) chosen = i;
    break;
  }
  const uint32_t ciaddr = getAt<uint32_t>(p, kCiaddr);
  if (chosen < 0 && ciaddr && inNetwork(ciaddr)) {
    const int i = int(ntohl(ciaddr) & 255);
    if (leases_[i].inPool && leases_[i].state == kFree) chosen = i;
  }
  if (chosen < 0) {
    const uint32_t now = tickMs();
    // The sweep goes on after a choice is made, so it frees every expired lease; the lowest free
    // pool entry wins.
    for (int i = 0; i <= 255; ++i) {
      Lease& l = leases_[i];
      if (l.state != kFree && expired(now, l.expiry)) l.state = kFree;
      if (chosen < 0 && l.inPool && l.state == kFree) chosen = i;
    }
  }
  if (chosen < 0) return;
  const uint32_t address = (adapter_.address & 0x00FFFFFFu) | (uint32_t(chosen) << 24);
  if (!reply(p, 2, address)) return;
  Lease& l = leases_[chosen];
  l.state = kOffered;
  l.expiry = tickMs() + kOfferMs;
  // mac points into the packet reply() has just rewritten, but the hardware address is among the
  // bytes it leaves alone.
  std::memcpy(l.mac, mac, 6);
  notify(size_t(chosen), kNoticeOffered);
}

void CDHCP::request(uint8_t* p, uint32_t address) {
  const uint8_t* mac = p + kChaddr;
  bool ack = false;
  const size_t i = ntohl(address) & 255;
  if (inNetwork(address)) {
    Lease& l = leases_[i];
    // A held entry is acknowledged only to the MAC that holds it; a free one in the pool goes to
    // the client asking, even without an earlier offer.
    if (l.state == kOffered || l.state == kBound) {
      ack = std::memcmp(l.mac, mac, 6) == 0;
    } else if (l.inPool) {
      std::memcpy(l.mac, mac, 6);
      ack = true;
    }
  }
  // A refusal is sent too, but the entry becomes bound only when an acknowledgement went out.
  if (!reply(p, ack ? 5 : 6, address) || !ack) return;
  Lease& l = leases_[i];
  l.state = kBound;
  l.expiry = tickMs() + kLeaseMs;
  notify(i, kNoticeBound);
}

void CDHCP::decline(const uint8_t* p, uint32_t address) {
  const size_t i = ntohl(address) & 255;
  Lease& l = leases_[i];
  if (!inNetwork(address) || (l.state != kOffered && l.state != kBound) || std::memcmp(l.mac, p + kChaddr, 6) != 0)
    return;
  // The address stays out of use until the next start() rebuilds the pool.
  l.inPool = 0;
  l.state = kFree;
  notify(i, kNoticeDeclined);
}

void CDHCP::release(const uint8_t* p, uint32_t address) {
  const size_t i = ntohl(address) & 255;
  Lease& l = leases_[i];
  if (!inNetwork(address) || (l.state != kOffered && l.state != kBound) || std::memcmp(l.mac, p + kChaddr, 6) != 0)
    return;
  // The MAC stays in the entry, so discover() can find it and offer the client the same address
  // again.
  l.state = kFree;
  notify(i, kNoticeReleased);
}

// Transaction id, flags, hardware address and the option cookie before byte 240 carry over from
// the request. The packet needs kMaxMessage bytes of room, as everything up to there is cleared.
// The options take 3 + 6 * 6 + 1 = 40 bytes and end at 280, inside the 300 sent.
bool CDHCP::reply(uint8_t* p, int type, uint32_t yiaddr) {
  p[0] = 2;
  p[3] = 0;
  putAt<uint32_t>(p, kYiaddr, yiaddr);
  std::memset(p + kSname, 0, 64);
  std::memcpy(p + kSname, hostName_.data(), hostName_.size() < 63 ? hostName_.size() : 63);
  std::memset(p + kFile, 0, 128);
  std::memset(p + dhcp::kOptionsAt, 0, dhcp::kMaxMessage - dhcp::kOptionsAt);
  uint8_t* o = p + dhcp::kOptionsAt;
  auto word = [&o](uint8_t code, uint32_t wire) {
    *o++ = code;
    *o++ = 4;
    std::memcpy(o, &wire, 4);
    o += 4;
  };
  *o++ = 53;
  *o++ = 1;
  *o++ = uint8_t(type);
  word(1, adapter_.mask);
  word(3, adapter_.gateway);
  word(51, htonl(kLeaseSeconds));
  word(54, adapter_.address);
  word(58, htonl(kRenewalSeconds));
  word(59, htonl(kRebindingSeconds));
  *o++ = 255;
  const uint32_t ciaddr = getAt<uint32_t>(p, kCiaddr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(68);
  // Unicast needs a client that already has an address in this network and left the broadcast flag
  // clear; otherwise the reply is broadcast.
  to.sin_addr.s_addr = !(p[10] & 0x80) && ciaddr && inNetwork(ciaddr) ? ciaddr : htonl(INADDR_BROADCAST);
  return ::sendto(replyFd_, p, dhcp::kReplySize, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         ssize_t(dhcp::kReplySize);
}

void CDHCP::notify(size_t index, uint32_t kind) {
  // The kind sits in the top byte above the entry number: entry 20 bound gives 0x03000014.
  if (window_.postCommand) window_.postCommand(window_.user, uint32_t(index) + (kind << 24), BRX_NOTICE_DHCP);
}

CDHCP& processDhcp() {
  static CDHCP server;
  return server;
}

}  // namespace brx
