/*
 * Finds cameras by broadcast and keeps what they answer. enumerate() sends the request from the
 * same socket that replyLoop() reads, and takeAnswer() files each valid record in the table, from
 * which terminalList() copies. lock_ guards the table and the start of the reply thread, while
 * sending takes no lock.
 */
#include "tools/ip_cfg.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/net_config.h"
#include "platform/clock.h"
#include "platform/le_bytes.h"

namespace brx {

CIpCfg::CIpCfg(uint32_t bindAddress) : bindAddress_(bindAddress) {
  std::memset(table_, 0, sizeof table_);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const int on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = bindAddress_;
  if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

CIpCfg::~CIpCfg() {
  // The flag is cleared before the shutdown that wakes recv(), so the reply thread sees it and
  // returns. The socket is closed only after the join, when nothing reads from it.
  running_ = false;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (reply_.joinable()) reply_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool CIpCfg::sendTo(const void* bytes, size_t n, uint32_t ip) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kPort);
  to.sin_addr.s_addr = ip;
  return ::sendto(fd_, bytes, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(n);
}

int CIpCfg::enumerate() {
  if (fd_ < 0) return 0;
  {
    std::lock_guard<std::mutex> g(lock_);
    // The exchange lets one caller start the thread. If that fails the flag is taken back, so the
    // next enumeration tries again; the requests below go out either way.
    if (!running_.exchange(true)) {
      try {
        reply_ = std::thread([this] { replyLoop(); });
      } catch (...) {
        running_ = false;
      }
    }
  }
  uint8_t request[4];
  putAt<uint32_t>(request, 0, kEnumWord);
  int sent = sendTo(request, sizeof request, INADDR_BROADCAST) ? 1 : 0;
  // The directed broadcast of each interface's /24 network (loopback has none).
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
      const uint32_t ip = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
      sent += sendTo(request, sizeof request, ip | htonl(0xFF)) ? 1 : 0;
    }
    ::freeifaddrs(list);
  }
  return sent;
}

void CIpCfg::replyLoop() {
  uint8_t buf[1024];
  while (running_.load()) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (!running_.load()) return;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Keeps a lasting socket error from turning the loop into a busy spin.
      sleepMs(10);
      continue;
    }
    // An empty datagram is a datagram; a shut-down socket ends the loop through the run flag above.
    takeAnswer(buf, size_t(n));
  }
}

void CIpCfg::takeAnswer(const uint8_t* d, size_t n) {
  // The exact size of 128 covers the 4-byte word and the 124-byte record, so the copy below stays
  // inside the datagram.
  if (n != kAnswerSize || getAt<uint32_t>(d, 0) != kEnumWord) return;
  IpCfgTerminal rec;
  std::memcpy(&rec, d + 4, sizeof rec);
  std::lock_guard<std::mutex> g(lock_);
  for (size_t i = 0; i < kEntries; ++i) {
    if (std::memcmp(table_[i].mac, rec.mac, 6) != 0) continue;
    // When the first 120 bytes match the stored record, only the up time is refreshed.
    if (present_[i] == 0 || std::memcmp(&table_[i], &rec, 120) != 0) table_[i] = rec;
    else table_[i].upTimeSeconds = rec.upTimeSeconds;
    present_[i] = kPresent;
    return;
  }
  static const uint8_t kNoMac[6] = {};
  size_t slot = kEntries;
  for (size_t i = 0; i < kEntries && slot == kEntries; ++i)
    if (std::memcmp(table_[i].mac, kNoMac, 6) == 0) slot = i;
  for (size_t i = 0; i < kEntries && slot == kEntries; ++i)
    if (present_[i] == 0) slot = i;
  if (slot == kEntries) return;  // a full table drops the answer
  table_[slot] = rec;
  present_[slot] = kPresent;
}

int32_t CIpCfg::terminalList(void* buffer, int32_t size) {
  std::lock_guard<std::mutex> g(lock_);
  int32_t count = 0;
  for (size_t i = 0; i < kEntries; ++i) count += present_[i] != 0;
  // A null buffer or a size of 0 just asks for the count. With three entries and 200 bytes, one
  // whole record and 76 bytes of the next are copied, and the result is still 3.
  if (!buffer || size <= 0 || count == 0) return count;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t room = size_t(size);
  for (size_t i = 0; i < kEntries && room > 0; ++i) {
    if (!present_[i]) continue;
    const size_t n = room < sizeof(IpCfgTerminal) ? room : sizeof(IpCfgTerminal);
    std::memcpy(out, &table_[i], n);
    out += n;
    room -= n;
  }
  return count;
}

bool CIpCfg::setIp(const IpCfgTerminal& record) {
  if (fd_ < 0) return false;
  uint8_t m[kAnswerSize];
  putAt<uint32_t>(m, 0, kSetWord);
  std::memcpy(m + 4, &record, sizeof record);
  return sendTo(m, sizeof m, INADDR_BROADCAST);
}

CIpCfg& processIpCfg() {
  // Built on the first call, so the bind address file is read once and later changes to it have no
  // effect in this process.
  static CIpCfg tool(parseBindIp(readAddressFile("bindip.txt", 258)));
  return tool;
}

}  // namespace brx
