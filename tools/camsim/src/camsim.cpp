/*
 * Plays the camera's side of the command protocol: a UDP thread and, when configured, a TCP thread
 * turn received bytes into messages and pass them to handle(), which updates the state, logs the
 * message and answers through reply() and sendTo(). Scripted faults act in reply(), just before an
 * answer leaves. lock_ guards the record blocks, the faults and the log, while sendLock_ keeps
 * sends from different threads apart; the link state is held in atomics. start() opens the sockets
 * before it starts the threads, and stop() wakes and joins the threads before it closes the
 * sockets.
 */
#include "camsim/camsim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace camsim {
namespace {

// Register block offsets (300 bytes) the simulator fills in.
constexpr size_t kRegSize = 300, kRegName = 4, kRegIp = 40, kRegType = 104, kRegSubType = 108, kRegTypeName = 112,
                 kRegNumber = 120, kRegReady = 188, kRegDivider = 192, kRegFfcInterval = 180, kRegFfcDelta = 184,
                 kRegPalette = 212, kRegMinContrast = 240;
constexpr size_t kReg2Size = 380, kDescSize = 256, kExtSize = 584;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters: 5C B5 B5 5B reads as 0x5BB5B55C.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put32(std::vector<uint8_t>& v, size_t offset, uint32_t value) { put32(v.data() + offset, value); }
// Copies at most size - 1 bytes and writes no terminator, so it relies on a block that is already
// zero-filled. A 40-character name in a 32-byte field keeps 31 characters and a final zero.
void putText(std::vector<uint8_t>& v, size_t offset, size_t size, const std::string& s) {
  std::memcpy(v.data() + offset, s.data(), std::min(size - 1, s.size()));
}

// Text of a fixed-size field up to its first zero byte.
std::string fieldText(const uint8_t* p, size_t size) {
  // The size bound comes first because a field filled to its last byte holds no zero.
  size_t n = 0;
  while (n < size && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

std::string loginDigest(const std::string& user, const std::string& password) {
  std::string text;
  // Only ASCII a to z change, whatever the locale, and the password keeps its case: user "admin"
  // with password "x" hashes "ADMINx".
  for (char c : user) text += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  text += password;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), md, &n, EVP_md5(), nullptr);
  std::string hex;
  // Room for two hex digits and the terminating zero; the 16 digest bytes give 32 digits.
  char two[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", md[i]);
    hex += two;
  }
  return hex;
}

// Text that is not an IPv4 address gives 0, which start() refuses.
uint32_t parseIp(const std::string& dotted) {
  in_addr a{};
  return inet_pton(AF_INET, dotted.c_str(), &a) == 1 ? a.s_addr : 0;
}

std::string ipText(uint32_t ip) {
  in_addr a{};
  a.s_addr = ip;
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, buf, sizeof buf) ? buf : "?";
}

// A field that reaches past the end reads as 0, so a caller cannot tell it from a real zero
// without checking the size. Offset 4 needs at least 8 bytes.
uint32_t Message::u32(size_t offset) const { return offset + 4 <= bytes.size() ? get32(bytes.data() + offset) : 0; }

// Fills the records from the configuration once. Later record writes change only the blocks, not
// config_, so the enumeration answer keeps the configured name.
Camera::Camera(Config config) : config_(std::move(config)) {
  ip_ = parseIp(config_.address);
  register_.assign(kRegSize, 0);
  putText(register_, kRegName, 32, config_.name);
  put32(register_, kRegIp, ip_);
  put32(register_, kRegType, config_.typeWord);
  put32(register_, kRegSubType, 1);
  putText(register_, kRegTypeName, 8, "SIM");
  put32(register_, kRegNumber, config_.serialNumber);
  put32(register_, kRegFfcInterval, 3000);
  put32(register_, kRegFfcDelta, 500);
  put32(register_, kRegReady, 1);
  put32(register_, kRegDivider, 1);
  put32(register_, kRegPalette, 2);
  put32(register_, kRegMinContrast, 5);
  register2_.assign(kReg2Size, 0);
  // The second register block begins with its own length, 380.
  put32(register2_, 0, kReg2Size);
  put32(register2_, 84, 1);
  description_.assign(kDescSize, 0);
  // The order here is the record's layout: entry i lands at byte 4 * i, so fpaWidth is at 4 and
  // visibleWidth, entry 8, is at 32.
  const uint32_t desc[] = {config_.typeWord,   config_.fpaWidth,   config_.fpaHeight, config_.frameRate,
                           config_.videoWidth, config_.videoHeight, 0, 0, config_.visibleWidth, config_.visibleHeight};
  for (size_t i = 0; i < sizeof desc / sizeof desc[0]; ++i) put32(description_, 4 * i, desc[i]);
}

Camera::~Camera() { stop(); }

bool Camera::start(std::string* error) {
  // The text is built before stop() because closing descriptors may change errno. stop() then
  // releases whatever had been opened so far.
  auto failWith = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + std::strerror(errno);
    stop();
    return false;
  };
  if (ip_ == 0) {
    // No system call has failed at this point, so errno is set by hand for the message.
    errno = EINVAL;
    return failWith("address");
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // ip_ is already in network byte order and must not be swapped again.
  local.sin_addr.s_addr = config_.anyAddress ? htonl(INADDR_ANY) : ip_;
  local.sin_port = htons(config_.port);
  int one = 1;
  udpFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udpFd_ < 0 || bind(udpFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return failWith("udp bind");
  answerFd_ = udpFd_;
  // Port 0 lets the system choose a port while the bind address stays the same, so answers leave
  // from a port other than the one queries arrive on.
  if (!config_.fixedSourcePorts) {
    sockaddr_in any = local;
    any.sin_port = 0;
    answerFd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (answerFd_ < 0 || bind(answerFd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
      return failWith("udp answer bind");
  }
  if (config_.tcp) {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Has to be set before bind to count; it lets a new simulator take the port while connections
    // of an earlier one are still timing out.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listenFd_, 4) != 0)
      return failWith("tcp listen");
  }
  int pipeFds[2];
  // Both loops poll the read end. stop() writes one byte that nobody reads, so the pipe stays
  // readable and wakes both threads.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return failWith("pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  // Set before the threads start, since a loop that found it false would end at once.
  running_ = true;
  udpThread_ = std::thread([this] { udpLoop(); });
  if (config_.tcp) tcpThread_ = std::thread([this] { tcpLoop(); });
  return true;
}

// Can be called again, or after a start that failed halfway: descriptors at -1 and threads that
// never ran are skipped.
void Camera::stop() {
  {
    // Changed under lock_ so that a held answer cannot test the flag, miss the notification and
    // then sleep for good.
    std::lock_guard<std::mutex> g(lock_);
    running_ = false;
  }
  heldChanged_.notify_all();
  if (wakeWrite_ >= 0) {
    char c = 1;
    (void)!write(wakeWrite_, &c, 1);
  }
  // The loops use the descriptors until they return, so both joins come before any close.
  if (udpThread_.joinable()) udpThread_.join();
  if (tcpThread_.joinable()) tcpThread_.join();
  // With fixed source ports this is the same descriptor as udpFd_, which the loop below closes;
  // the test avoids closing it twice.
  if (answerFd_ != udpFd_ && answerFd_ >= 0) close(answerFd_);
  answerFd_ = -1;
  for (int* fd : {&udpFd_, &listenFd_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// The word is that of the answer, not of the query, because reply() looks up what it is about to
// send. To lose link answers, set kDrop on kLinkAnswer; a refused link leaves as kAuthAnswer
// instead.
void Camera::setFault(uint32_t w, Fault fault) {
  std::lock_guard<std::mutex> g(lock_);
  faults_[w] = fault;
  // Cancels an earlier release, otherwise the new hold would let its answers straight through.
  if (fault == Fault::kHeld) heldReleased_ = false;
}

void Camera::releaseHeld() {
  {
    std::lock_guard<std::mutex> g(lock_);
    heldReleased_ = true;
  }
  heldChanged_.notify_all();
}

Fault Camera::faultOf(uint32_t w) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = faults_.find(w);
  return it == faults_.end() ? Fault::kNone : it->second;
}

std::vector<uint8_t> Camera::registerBlock() const {
  std::lock_guard<std::mutex> g(lock_);
  return register_;
}
// A block of another size is cut or zero-filled to 300 bytes, so the answer keeps its length.
void Camera::setRegisterBlock(const std::vector<uint8_t>& block) {
  std::lock_guard<std::mutex> g(lock_);
  register_ = block;
  register_.resize(kRegSize);
}
std::vector<uint8_t> Camera::registerBlock2() const {
  std::lock_guard<std::mutex> g(lock_);
  return register2_;
}
std::vector<uint8_t> Camera::descriptionBlock() const {
  std::lock_guard<std::mutex> g(lock_);
  return description_;
}
void Camera::setDescriptionBlock(const std::vector<uint8_t>& block) {
  std::lock_guard<std::mutex> g(lock_);
  description_ = block;
  description_.resize(kDescSize);
}

// Kept at whatever size it is given, unlike the register and description blocks.
void Camera::setCalibrationRecord(const std::vector<uint8_t>& record) {
  std::lock_guard<std::mutex> g(lock_);
  calibration_ = record;
}

std::vector<Message> Camera::messages() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_;
}

std::vector<Message> Camera::messages(uint32_t w) const {
  std::vector<Message> out;
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& m : log_) {
    if (m.word == w) out.push_back(m);
  }
  return out;
}

size_t Camera::count(uint32_t w) const { return messages(w).size(); }

void Camera::clearLog() {
  std::lock_guard<std::mutex> g(lock_);
  log_.clear();
}

// Messages logged before the call count too, back to the last clearLog(), so a message that
// arrives early is not missed. With n = 0 it returns true at once.
bool Camera::waitFor(uint32_t w, size_t n, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> l(lock_);
  return logChanged_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
    return size_t(std::count_if(log_.begin(), log_.end(), [&](const Message& m) { return m.word == w; })) >= n;
  });
}

void Camera::udpLoop() {
  // Larger than any UDP datagram, so none is cut short.
  uint8_t buffer[65536];
  while (running_) {
    pollfd fds[2] = {{udpFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!running_ || fds[1].revents) break;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t n = recvfrom(udpFd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // Drops datagrams too short for a command word, and also a failed receive, which returns -1.
    if (n < 4) continue;
    Message m;
    m.fromIp = from.sin_addr.s_addr;
    m.fromPort = ntohs(from.sin_port);
    m.word = get32(buffer);
    m.bytes.assign(buffer, buffer + n);
    // The -1 sends the answers by UDP, back to the sender's address and port.
    handle(m, -1, m.fromIp, m.fromPort);
  }
}

// TCP keeps no message borders, so pending collects bytes until a whole record is there. It is
// emptied whenever the connection changes, otherwise half a record from the old host would be
// joined to the first bytes of the new one.
void Camera::tcpLoop() {
  std::vector<uint8_t> pending;
  while (running_) {
    int conn = tcpFd_.load();
    // dropTcp() only raises the flag; the close happens on this thread and under sendLock_, so
    // sendRaw() cannot write to a descriptor that has just been closed. A request made without a
    // connection is used up here as well.
    if (dropTcp_.exchange(false) && conn >= 0) {
      std::lock_guard<std::mutex> g(sendLock_);
      close(conn);
      tcpFd_ = conn = -1;
      pending.clear();
    }
    pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {conn, POLLIN, 0}};
    // The timeout is there for dropTcp(), which does not write to the pipe: its flag is seen
    // within about 50 ms. Without a connection the third entry is left out.
    if (poll(fds, conn >= 0 ? 3 : 2, 50) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!running_ || fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int accepted = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        int one = 1;
        // Small answers go out at once instead of waiting to be merged with later data.
        setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> g(sendLock_);
        if (conn >= 0) close(conn);  // one command connection at a time: the newest wins
        tcpFd_ = conn = accepted;
        // A login belongs to its connection, so a new one starts logged out.
        loggedIn_ = false;
        pending.clear();
      }
      // The poll results still describe the previous connection and must not be applied to the new
      // one.
      continue;
    }
    if (conn < 0 || !(fds[2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    uint8_t chunk[4096];
    ssize_t n = recv(conn, chunk, sizeof chunk, 0);
    // Zero is the host closing the connection and a negative value an error; both end the link and
    // the login.
    if (n <= 0) {
      std::lock_guard<std::mutex> g(sendLock_);
      close(conn);
      tcpFd_ = -1;
      pending.clear();
      linked_ = false;
      loggedIn_ = false;
      continue;
    }
    pending.insert(pending.end(), chunk, chunk + n);
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    getpeername(conn, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    // Eight bytes are the smallest record: the length prefix and a bare command word.
    while (pending.size() >= 8) {
      uint32_t length = get32(pending.data());
      // The length counts the word and the payload but not itself. After a bad one the next
      // record's start is unknown, so everything buffered goes, while the connection stays open.
      if (length < 4 || length > 1468) {  // not a record: the simulator drops what it holds
        pending.clear();
        break;
      }
      // The rest is still on its way: a register write has length 304 and needs 308 bytes here.
      if (pending.size() < length + 4) break;
      Message m;
      m.tcp = true;
      m.fromIp = peer.sin_addr.s_addr;
      m.fromPort = ntohs(peer.sin_port);
      m.tcpLength = length;
      // The prefix is left out, so handle() finds the same offsets as in a UDP datagram.
      m.bytes.assign(pending.begin() + 4, pending.begin() + 4 + length);
      m.word = get32(m.bytes.data());
      pending.erase(pending.begin(), pending.begin() + 4 + length);
      handle(m, conn, m.fromIp, m.fromPort);
    }
  }
  int conn = tcpFd_.exchange(-1);
  if (conn >= 0) close(conn);
}

// Only exact sizes are stored, 304 bytes for the first block and 384 for the second, word
// included. A write of another size leaves the record as it was but is still logged.
void Camera::storeRecord(const Message& m) {
  const uint8_t* b = m.bytes.data();
  const size_t n = m.bytes.size();
  if (m.word == word::kSetRegister && n == 4 + kRegSize) register_.assign(b + 4, b + n);
  if (m.word == word::kSetRegister2 && n == 4 + kReg2Size) register2_.assign(b + 4, b + n);
}

std::vector<uint8_t> Camera::enumAnswer() const {
  std::vector<uint8_t> p(48, 0);
  put32(p, 0, config_.typeWord);
  putText(p, 4, 32, config_.name);
  put32(p, 36, controller_);
  put32(p, 40, 7);
  p[44] = 9;
  // Bit 0 announces multicast and bit 1 the TCP command connection, so both together give 3.
  p[46] = uint8_t((config_.multicasting ? 1 : 0) | (config_.tcp ? 2 : 0));
  return p;
}

void Camera::handle(const Message& m, int tcpFd, uint32_t toIp, uint16_t toPort) {
  // The card and the record writes act before the message shows in the log, so a test that saw the message
  // sees its effect; so does a close, after which the camera is no longer linked.
  const bool cardCommand = !silent_ && sdCard_.apply(m.bytes.data(), m.bytes.size());
  if (!silent_ && m.word == word::kClose) {
    linked_ = false;
    controller_ = 0;
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!silent_) storeRecord(m);
    log_.push_back(m);
    // Read before the switch below clears the flag, so the link request that ends the wait is
    // marked as well.
    log_.back().awaitingLink = awaitingLink_.load();
  }
  logChanged_.notify_all();
  // A silent camera has logged the message but neither acts on it nor answers.
  if (silent_) return;
  const uint8_t* b = m.bytes.data();
  const size_t n = m.bytes.size();
  if (cardCommand) return;
  switch (m.word) {
    case word::kEnumRequest:
      if (enumerable_) reply(word::kEnumAnswer, enumAnswer(), tcpFd, toIp, toPort);
      break;
    case word::kLinkRequest: {
      // A camera that insists on a login takes links only on a TCP connection that has logged in.
      bool ok = config_.authUser.empty() || (m.tcp && loggedIn_);
      if (ok && !config_.linkUser.empty()) {
        // The size test comes first and keeps the reads in bounds: the user name fills bytes 20 to
        // 35 and the digest bytes 36 to 67. The configured name is cut to 16 characters because
        // the field holds no more.
        ok = n == 68 && fieldText(b + 20, 16) == config_.linkUser.substr(0, 16) &&
             std::string(reinterpret_cast<const char*>(b + 36), 32) ==
                 loginDigest(config_.linkUser, config_.linkPassword);
      }
      if (!ok) {  // a refused link is answered with the login answer's no
        std::vector<uint8_t> p(4, 0);
        put32(p, 0, uint32_t(kLoginRefused));
        reply(word::kAuthAnswer, p, tcpFd, toIp, toPort);
        break;
      }
      linked_ = true;
      awaitingLink_ = false;
      controller_ = m.fromIp;
      hostIp_ = m.fromIp;
      // The port travels in network byte order: bytes 83 3C give 33596. A request too short to
      // hold it falls back to the port it came from. sendRaw() later uses this address for UDP.
      hostPort_ = n >= 8 ? ntohs(uint16_t(b[4] | b[5] << 8)) : m.fromPort;
      std::vector<uint8_t> p(8, 0);
      put32(p, 0, config_.streamTransport);
      put32(p, 4, config_.streamToken);
      reply(word::kLinkAnswer, p, tcpFd, toIp, toPort);
      break;
    }
    case word::kAuthRequest: {
      int32_t result = authResult_;
      // A result set through setAuthResult() skips this check. The request has 412 bytes, with the
      // user name at 4, the digest at 44 and the login id at 84.
      if (result < 0) {
        result = n == 412 && fieldText(b + 4, 40) == config_.authUser &&
                         fieldText(b + 44, 40) == loginDigest(config_.authUser, config_.authPassword) &&
                         int32_t(get32(b + 84)) == config_.authId
                     ? 0
                     : kLoginRefused;
      }
      // Results 0 and 1 both count as logged in, but only over TCP; a login request by UDP clears
      // the flag.
      loggedIn_ = m.tcp && (result == 0 || result == 1);
      std::vector<uint8_t> p(4, 0);
      put32(p, 0, uint32_t(result));
      reply(word::kAuthAnswer, p, tcpFd, toIp, toPort);
      break;
    }
    case word::kClose:
      break;  // unlinked before it was logged
    case word::kHeartBeat: {
      std::vector<uint8_t> p(4, 0);
      // Returns the host's own value, or 0 when the heart beat carried none.
      put32(p, 0, n >= 8 ? get32(b + 4) : 0);
      reply(word::kHeartBeat, p, tcpFd, toIp, toPort);
      break;
    }
    case word::kVersion: {
      std::vector<uint8_t> p(4, 0);
      put32(p, 0, config_.version);
      reply(word::kVersion, p, tcpFd, toIp, toPort);
      break;
    }
    // Both query words are answered as kRegister, so a fault set on kRegisterAlt has no effect.
    case word::kRegister:
    case word::kRegisterAlt:
      reply(word::kRegister, registerBlock(), tcpFd, toIp, toPort);
      break;
    case word::kRegister2:
      reply(word::kRegister2, registerBlock2(), tcpFd, toIp, toPort);
      break;
    case word::kDescription:
      reply(word::kDescription, descriptionBlock(), tcpFd, toIp, toPort);
      break;
    case word::kExtended: {
      std::vector<uint8_t> p(kExtSize, 0);
      for (size_t i = 0; i < 56; ++i) p[192 + i] = uint8_t(i + 1);
      reply(word::kExtended, p, tcpFd, toIp, toPort);
      break;
    }
    case word::kCalibration: {
      std::vector<uint8_t> record;
      {
        // Copied so that the lock is released before reply(), which takes lock_ itself; calling it
        // with the lock held would deadlock.
        std::lock_guard<std::mutex> g(lock_);
        record = calibration_;
      }
      if (!record.empty()) reply(word::kCalibration, record, tcpFd, toIp, toPort);
      break;
    }
    case word::kFixPara: {
      std::vector<uint8_t> p(48, 0);
      // Eleven floats take 44 bytes and fill the 48-byte payload exactly after the leading word.
      const float values[] = {5.0f, 0.95f, 22.0f, 0.5f, 15.0f, 0, 0, 0, 0, 0.99f, 1.0f};
      put32(p, 0, 2);
      std::memcpy(p.data() + 4, values, sizeof values);
      reply(word::kFixPara, p, tcpFd, toIp, toPort);
      break;
    }
    case word::kMulticast: {
      std::vector<uint8_t> p(8, 0);
      put32(p, 0, config_.multicasting ? 1 : 0);
      put32(p, 4, controller_);
      reply(word::kMulticast, p, tcpFd, toIp, toPort);
      break;
    }
    case word::kSetRegister:
    case word::kSetRegister2:
      break;  // stored before the message was logged
    default: {
      ControlAnswers::Answer a = controlAnswers_.answerFor(b, n);  // control queries
      // A zero word means that the query has no answer.
      if (a.word) reply(a.word, std::move(a.payload), tcpFd, toIp, toPort);
      break;  // everything else is logged only (the start-up sweep, time sync, commands without answer)
    }
  }
}

// Applies the fault set for the answer's word, then puts the word in front of the payload. It runs
// on the thread that received the query, so a late or held answer also delays the later messages
// of that transport.
void Camera::reply(uint32_t w, std::vector<uint8_t> payload, int tcpFd, uint32_t toIp, uint16_t toPort) {
  switch (faultOf(w)) {
    case Fault::kDrop:
      return;
    case Fault::kWrongLength:
      // One extra byte makes an 8-byte payload 9 bytes long. sendTo() counts the final size, so
      // the TCP length prefix still matches what is sent.
      payload.push_back(0);
      break;
    case Fault::kMalformed:
      // Only the contents are spoiled; the word and the length stay right.
      std::fill(payload.begin(), payload.end(), 0);
      break;
    case Fault::kLate:
      std::this_thread::sleep_for(std::chrono::milliseconds(lateMs_.load()));
      break;
    case Fault::kHeld: {
      std::unique_lock<std::mutex> l(lock_);
      // Waiting releases lock_, so the other thread can go on logging and releaseHeld() can get
      // in. When the camera stops, the answer is given up unsent.
      heldChanged_.wait(l, [this] { return heldReleased_ || !running_; });
      if (!running_) return;
      break;
    }
    case Fault::kNone:
      break;
  }
  std::vector<uint8_t> message(4 + payload.size());
  put32(message.data(), w);
  std::copy(payload.begin(), payload.end(), message.begin() + 4);
  sendTo(message, tcpFd, toIp, toPort);
}

bool Camera::sendTo(const std::vector<uint8_t>& message, int tcpFd, uint32_t toIp, uint16_t toPort) {
  std::lock_guard<std::mutex> g(sendLock_);
  if (tcpFd >= 0) {
    std::vector<uint8_t> record(4 + message.size());
    put32(record.data(), uint32_t(message.size()));
    std::copy(message.begin(), message.end(), record.begin() + 4);
    // MSG_NOSIGNAL turns a connection closed by the host into a failed send instead of a signal
    // that would end the process. A partly sent record also counts as failure.
    return send(tcpFd, record.data(), record.size(), MSG_NOSIGNAL) == ssize_t(record.size());
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = toIp;
  to.sin_port = htons(toPort);
  return sendto(answerFd_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         ssize_t(message.size());
}

bool Camera::sendRaw(const std::vector<uint8_t>& message) {
  {
    std::lock_guard<std::mutex> g(sendLock_);  // the TCP loop closes its connection under this lock too
    // Read under the lock so that the descriptor cannot be closed before the send. The record is
    // built here because sendTo() would take the same lock again.
    int fd = tcpFd_.load();
    if (fd >= 0) {
      std::vector<uint8_t> record(4 + message.size());
      put32(record.data(), uint32_t(message.size()));
      std::copy(message.begin(), message.end(), record.begin() + 4);
      return send(fd, record.data(), record.size(), MSG_NOSIGNAL) == ssize_t(record.size());
    }
  }
  // Zero until a first link was accepted. Unlinking does not clear it, so messages still go to the
  // last host.
  if (hostIp_ == 0) return false;
  return sendTo(message, -1, hostIp_, hostPort_);
}

// The camera counts as unlinked afterwards even when the close word could not be sent.
bool Camera::sendClose() {
  std::vector<uint8_t> m(4);
  put32(m.data(), word::kClose);
  bool ok = sendRaw(m);
  linked_ = false;
  controller_ = 0;
  return ok;
}

void Camera::dropTcp() { dropTcp_ = true; }

void Camera::restart(bool forgetLink) {
  if (forgetLink) {
    awaitingLink_ = true;
    linked_ = false;
    controller_ = 0;
  }
  // Raised last, so whoever sees the new count also sees that the link is forgotten.
  restarts_.fetch_add(1);
}

}  // namespace camsim
