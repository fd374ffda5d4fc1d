/*
 * Runs a channel's command connection: it opens the UDP socket, sends command words and sorts
 * incoming ones to whoever waits for them. initialize() picks the local address, binds the socket
 * and starts the receive and heart-beat threads; stop() takes these down again and also serves as
 * the cleanup of a failed start. Received datagrams go through dispatch(), which feeds link
 * answers to a link in progress and, once linked, passes the camera's words to onLinkedWord() for
 * answer slots, callbacks or a restart. sendLock_ guards the sockets, and dispatchLock_ is held by
 * the receive loop around each dispatch.
 */
#include "net/camera_queries.h"
#include "net/net_comm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "channel/channel_table.h"
#include "net/command_words.h"
#include "net/link_hooks.h"
#include "net/net_config.h"
#include "net/net_trace.h"
#include "net/stamped_receive.h"
#include "net/tcp_records.h"
#include "platform/clock.h"
#include "platform/last_error.h"

namespace brx {
namespace {

// Shared by the clients of the process, so the sweep goes out once per process and not once per
// channel.
std::atomic<bool> g_sweepDone{false};

// The address is taken in wire form but the port in host order; only the port is converted.
sockaddr_in socketAddress(uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ip;
  a.sin_port = htons(port);
  return a;
}

}  // namespace

CNetComm::CNetComm() {
  enumTargets_ = parseEnumIp(readAddressFile("enumip.txt", 262044));
  appointedIp_ = parseBindIp(readAddressFile("bindip.txt", 258));
}

CNetComm::~CNetComm() {
  // stop() joins the heart-beat and command threads. The TCP command thread is joined here, before
  // the members it may use are destroyed.
  stop();
  tcpCommandThread_.join();
}

void CNetComm::setWaitsAborted(bool on) {
  // A new answer slot has to be added to this list, or abortWaits() would not release a thread
  // waiting on it.
  aborting_.store(on);
  for (AnswerSlot* slot : {&regContentSlot_, &regContent2Slot_, &descriptionSlot_, &extendedSlot_, &fixParaSlot_,
                           &multicastSlot_, &calibrationSlot_})
    slot->setAborted(on);
}

void CNetComm::abortWaits() { setWaitsAborted(true); }

// Once past the busy check, each failure goes through stop(), which copes with a client that is
// only partly set up.
bool CNetComm::initialize(BRX_HWND window) {
  if (initialised_.load()) return fail(BRX_ERR_BUSY, false);
  setWaitsAborted(false);
  forgedAnswers_.store(0);
  {
    std::lock_guard<std::mutex> g(restartLock_);
    // endRestart() set this during the last stop(); without the reset, a client initialised again
    // would ignore restart requests.
    restartRefused_ = false;
  }
  {
    std::lock_guard<std::mutex> g(closeCheckLock_);
    closeChecksRefused_ = false;
  }
  char host[256] = {};
  // The size passed is one less than the buffer, so the zeroed last byte ends the name even when
  // it is cut short.
  if (gethostname(host, sizeof host - 1) != 0) {
    stop();
    return fail(BRX_ERR_HOST_NAME, false);
  }
  if (appointedIp_ == 0) {
    HostAddresses own = hostAddresses(host);
    if (!own.resolved) {
      stop();
      return fail(BRX_ERR_HOST_NAME, false);
    }
    if (own.noLan)
      trace("Local host name: %s gives the loopback address %s and no network interface is up: only cameras on "
            "this host are reached.", host, ipText(own.list.front().ip).c_str());
    localIp_.store(own.list.front().ip);
    for (const LocalAddress& a : own.list) {
      trace("Local host name: %s, local ip: %s.", host, ipText(a.ip).c_str());
      // The list is first filled in the constructor and extended here, so without the search a
      // second initialize() would add the same broadcast addresses again. Targets beyond
      // kMaxEnumTargets are dropped.
      if (std::find(enumTargets_.begin(), enumTargets_.end(), a.broadcast) == enumTargets_.end() &&
          enumTargets_.size() < kMaxEnumTargets) {
        enumTargets_.push_back(a.broadcast);
      }
    }
  } else {
    localIp_.store(appointedIp_);
    trace("Local host name: %s, appointed local ip: %s.", host, ipText(appointedIp_).c_str());
  }

  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    trace("Failed to create sockets, error code: %d", errno);
    stop();
    return fail(BRX_ERR_HOST_NAME, false);
  }
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  // Tells the link which answers came in after its request (see link_answers.h).
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
  // The port walk raises the stored (network order) value by one, i.e. the port number by 256.
  sockaddr_in local = socketAddress(appointedIp_, kCommandPort);
  bool bound = false;
  for (int attempt = 0; attempt < 129 && !bound; ++attempt) {
    bound = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (!bound) {
      trace("Failed to bind a socket to ip %s, error code: %d", ipText(appointedIp_).c_str(), errno);
      // On a little-endian host port 33596 (0x833C) is followed by 33852 (0x843C), because the
      // step lands in the high byte of the port number.
      local.sin_port = static_cast<uint16_t>(local.sin_port + 1);
    }
  }
  if (!bound) {
    // commandSocket_ does not hold this descriptor yet, so stop() could not close it.
    close(fd);
    stop();
    return fail(BRX_ERR_BIND, false);
  }
  {
    std::lock_guard<std::mutex> g(sendLock_);
    commandSocket_ = fd;
  }
  // Holds the port that was really bound after the walk, in network order.
  boundCommandPort_.store(local.sin_port);

  hasWindow_ = window != nullptr && window->postCommand != nullptr;
  // The window struct is copied, so the caller's own may go away after the call; what its user
  // pointer refers to must stay valid for postNotice().
  window_ = hasWindow_ ? *window : BRX_Window{nullptr, nullptr};
  // Set before the threads start, because sendToCamera() and sendDatagram() refuse to send without
  // it.
  initialised_.store(true);
  if (!commandThread_.start([this](const std::atomic<bool>& running) { commandReceiveLoop(running); })) {
    stop();
    return fail(BRX_ERR_NO_MEMORY, false);
  }
  reconnectTarget_.store(0);
  {
    RecursiveGuard g(linkLock_);
    linkParams_.target = 0;
  }
  heartBeatWake_.reset();
  if (!heartBeatThread_.start([this](const std::atomic<bool>& running) { heartBeatLoop(running); })) {
    stop();
    return fail(BRX_ERR_NO_MEMORY, false);
  }
  sweepOnce();
  return true;
}

void CNetComm::sweepOnce() {
  // The exchange lets exactly one caller through, even when two clients initialise at the same
  // moment.
  if (g_sweepDone.exchange(true)) return;
  uint8_t bytes[4];
  putU32(bytes, word::kSweep);
  uint32_t net = localIp_.load() & 0x00FFFFFFu;
  for (uint32_t n = 1; n <= 254 && initialised_.load(); ++n) sendDatagram(bytes, 4, net | n << 24, kCommandPort);
}

// The order matters: restarts and close checks end first, then the heart beat, the link or
// listening, the stream and TCP, and the command socket last. Threads are joined before what they
// use is closed.
void CNetComm::stop() {
  endRestart();  // a restart uses this client; it gives up at once when still pausing
  endCloseChecks();
  // From here on sendToCamera() and sendDatagram() refuse with BRX_ERR_NOT_INITIALIZED.
  initialised_.store(false);
  heartBeatThread_.requestStop();
  // Set after the stop request, so a heart beat waiting on this event wakes, finds its run flag
  // clear and does not sit out the period.
  heartBeatWake_.set();
  heartBeatThread_.join();

  if (linked_.load()) {
    RecursiveGuard g(linkLock_);
    unlink(false, false);
  } else if (listening_.load()) {
    stopListening();
  }
  if (streaming_.load()) {
    RecursiveGuard g(linkLock_);
    stopStream(false);
  }
  closeTcp();

  commandThread_.requestStop();
  {
    std::lock_guard<std::mutex> g(sendLock_);
    if (commandSocket_ >= 0) shutdown(commandSocket_, SHUT_RDWR);  // wakes the blocking receive
  }
  commandThread_.join();
  {
    std::lock_guard<std::mutex> g(sendLock_);
    // Closed only after the join: the receive loop works with its own copy of the descriptor, and
    // the system could hand a number closed earlier to another file.
    if (commandSocket_ >= 0) close(commandSocket_);
    commandSocket_ = -1;
  }
  terminals_.clear();
}

void CNetComm::commandReceiveLoop(const std::atomic<bool>& running) {
  uint8_t buffer[kMaxDatagram];
  int fd;
  {
    std::lock_guard<std::mutex> g(sendLock_);
    // One copy serves the whole loop, since stop() joins this thread before it closes the socket.
    fd = commandSocket_;
  }
  while (running.load()) {
    StampedDatagram d;
    ssize_t n = receiveStamped(fd, buffer, sizeof buffer, 0, &d);
    const sockaddr_in& from = d.from;
    const socklen_t fromLength = d.fromLength;
    // Only a stop ends this loop: stop() clears the run flag before it shuts the socket down. Nothing any
    // sender puts in a datagram, an empty one included, may end command reception.
    if (!running.load()) break;
    if (n < 0) {
      if (errno == EINTR || errno == ECONNREFUSED) continue;
      trace("Receive command error, error code: %d", errno);
      // The pause keeps an error that persists from turning the loop into a busy one.
      sleepMs(10);
      continue;
    }
    if (n == 0 && fromLength == 0) {  // no datagram at all: the socket is being shut down
      sleepMs(10);
      continue;
    }
    // Skips datagrams without a full word and those from this host's own address, such as its
    // broadcasts coming back.
    if (n < 4 || from.sin_addr.s_addr == localIp_.load()) continue;
    uint32_t w = getU32(buffer);
    if (!dispatchableWord(w)) continue;
    // Giving up when the run flag clears keeps the join in stop() from depending on whoever holds
    // dispatchLock_.
    if (!lockDispatchWhile(running)) break;
    dispatch(CommandOrigin::datagram(from.sin_addr.s_addr, ntohs(from.sin_port), d.receivedNs), w, buffer + 4,
             static_cast<uint32_t>(n - 4), &running);
    dispatchLock_.unlock();
  }
}

// The caller holds sendLock_, so the descriptor cannot be closed during the send. Port 0 stands
// for the default command port.
bool CNetComm::sendLocked(int fd, const void* bytes, size_t length, uint32_t ip, uint16_t port) {
  sockaddr_in to = socketAddress(ip, port == 0 ? kCommandPort : port);
  sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return true;  // handed to the socket, whatever the socket made of it
}

// Sends over the TCP connection when there is one, framed by tcpRecord(), and otherwise as a
// datagram to the camera's address. True means handed to the socket, not received. The state is
// checked under sendLock_, so stop() cannot close the command socket between the check and the
// send.
bool CNetComm::sendToCamera(const void* bytes, size_t length, bool onlyWhenConnected) {
  if (length < 4 || length > kMaxDatagram) return fail(BRX_ERR_ARGUMENT, false);
  std::lock_guard<std::mutex> g(sendLock_);
  if (!initialised_.load() || commandSocket_ < 0) return fail(BRX_ERR_NOT_INITIALIZED, false);
  if (onlyWhenConnected && !linked_.load() && !listening_.load()) return fail(BRX_ERR_NOT_INITIALIZED, false);
  if (tcpSocket_ >= 0) {
    std::vector<uint8_t> record = tcpRecord(static_cast<const uint8_t*>(bytes), length);
    send(tcpSocket_, record.data(), record.size(), MSG_NOSIGNAL);
    return true;
  }
  return sendLocked(commandSocket_, bytes, length, cameraIp_.load(), static_cast<uint16_t>(commandPort_.load()));
}

bool CNetComm::sendDatagram(const void* bytes, size_t length, uint32_t ip, uint16_t port) {
  if (length > kMaxDatagram) return fail(BRX_ERR_ARGUMENT, false);
  std::lock_guard<std::mutex> g(sendLock_);
  if (!initialised_.load() || commandSocket_ < 0) return fail(BRX_ERR_NOT_INITIALIZED, false);
  return sendLocked(commandSocket_, bytes, length, ip, port);
}

bool CNetComm::sendWord(uint32_t w) {
  // Stricter than the check in sendToCamera(), which also accepts a channel that is only
  // listening.
  if (!linked_.load()) return fail(BRX_ERR_NOT_LINKED, false);
  uint8_t bytes[4];
  putU32(bytes, w);
  return sendToCamera(bytes, sizeof bytes, true);
}

bool CNetComm::sendWordValue(uint32_t w, uint32_t value) {
  if (!linked_.load()) return fail(BRX_ERR_NOT_LINKED, false);
  uint8_t bytes[8];
  putU32(bytes, w);
  putU32(bytes + 4, value);
  return sendToCamera(bytes, sizeof bytes, true);
}

bool CNetComm::tcpCommandConnected() const {
  std::lock_guard<std::mutex> g(sendLock_);
  return tcpSocket_ >= 0;
}

uint32_t CNetComm::streamTransport() const {
  std::lock_guard<std::mutex> g(linkAnswerLock_);
  return streamWords_.transport;
}

uint32_t CNetComm::streamToken() const {
  std::lock_guard<std::mutex> g(linkAnswerLock_);
  return streamWords_.token;
}

// With a null flag this blocks until the lock is free. Otherwise it polls every 2 ms, so a thread
// told to stop gives up instead of blocking. After true the caller owns linkLock_ and must unlock
// it; after false it does not.
bool CNetComm::lockLinkWhile(const std::atomic<bool>* running) {
  if (!running) {
    linkLock_.lock();
    return true;
  }
  while (running->load()) {
    if (linkLock_.try_lock()) return true;
    sleepMs(2);
  }
  return false;
}

bool CNetComm::lockDispatchWhile(const std::atomic<bool>& running) {
  while (running.load()) {
    if (dispatchLock_.try_lock()) return true;
    sleepMs(1);
  }
  return false;
}

namespace {
// A datagram the kernel took in before `sentNs` answers nothing sent then.
bool before(const CommandOrigin& from, int64_t sentNs) { return from.receivedNs != 0 && from.receivedNs < sentNs; }
}  // namespace

// Sorts one command word by sender and link state. Enumeration and multicast answers are taken in
// any state; before a link only the camera being linked is heard, and afterwards only the linked
// camera. running is passed on for the close word, whose handling can need a lock.
void CNetComm::dispatch(const CommandOrigin& from, uint32_t w, const uint8_t* payload, uint32_t length,
                        const std::atomic<bool>* running) {
  // The camera is its address: the protocol names no port it answers from.
  const uint32_t sender = from.ip;
  // Any word counts as a sign of life, even one dropped further down. The test against 0 keeps a
  // client without a camera address from matching.
  if (sender == cameraIp_.load() && sender != 0) lastMessageTick_.store(watchTickMs());

  if (w == word::kEnumAnswer) {
    if (sender == pendingIp_.load() && sender != 0 && length == kEnumAnswerPayload) {
      // A link in progress may have asked for it: the controller it names says whose link the camera took
      // (see link_answers.h). Only an answer on the path it was asked on counts.
      std::lock_guard<std::mutex> g(linkAnswerLock_);
      LinkAnswers& a = linkAnswers_;
      if (!a.askedFromMoment && from.tcp == a.askedOverTcp &&
          a.noteNaming(getU32(payload + kEnumControllerOffset), from.receivedNs, tickMs()))
        noteLinkAnswer();
    }
    onEnumAnswer(sender, payload, length);
    return;
  }
  // Handled ahead of the link tests because this state is queried by address, without a link to
  // that camera.
  if (w == word::kMulticastState) {
    if (length == 8) multicastSlot_.publish(payload, 8);
    return;
  }

  if (!linked_.load() && !listening_.load()) {
    // Only the camera being linked may answer a link in progress.
    uint32_t expected = pendingIp_.load();
    if (expected == 0 || sender != expected) return;
    if (w == word::kLinkAnswer) {
      std::lock_guard<std::mutex> g(linkAnswerLock_);
      if (before(from, linkAnswers_.requestSentNs)) return;
      // Its stream words are the link's only once the link has judged them (see link_answers.h).
      if (linkAnswers_.noteYes(from.tcp, streamWordsOf(payload, length), from.receivedNs)) noteLinkAnswer();
    } else if (w == word::kAuthAnswer && length >= 4) {
      const int32_t result = static_cast<int32_t>(getU32(payload));
      // A login is let through on the camera's TCP connection only. A no is only noted here: the link decides
      // what it counts for (see link_answers.h).
      if (from.tcp) authResult_.store(result);
      // Results 0 and 1 are not a no. Any other, such as -1, sets the flag of the path it came on
      // and wakes the link, unless the datagram was taken in before the request was sent.
      if (result != 0 && result != 1) {
        std::lock_guard<std::mutex> g(linkAnswerLock_);
        if (before(from, linkAnswers_.requestSentNs)) return;
        (from.tcp ? linkAnswers_.noOnTcp : linkAnswers_.noByDatagram) = true;
        noteLinkAnswer();
      }
    }
    return;
  }

  if (sender != cameraIp_.load()) return;
  if (w == word::kClose) {
    onCloseWord(from, running);
    return;
  }
  // Words outside this range are dropped here without an error.
  if (w > word::kClose && w <= word::kIrregularReportEx) onLinkedWord(w, payload, length);
}

// Each answer must have the size its reader expects before it is published. One of the wrong size
// is dropped, so the waiting query goes on until a proper answer or its timeout.
void CNetComm::onLinkedWord(uint32_t w, const uint8_t* payload, uint32_t length) {
  switch (w) {
    case word::kRegContent:
      if (length == sizeof(RegContent)) regContentSlot_.publish(payload, length);
      break;
    case word::kRegContent2:
      // This block varies in size, so it is checked against itself: its first word must repeat the
      // payload length, which is at least 348 and a multiple of 4.
      if (length >= 348 && length % 4 == 0 && getU32(payload) == length) regContent2Slot_.publish(payload, length);
      break;
    case word::kDescription:
      if (length == description::kSize) descriptionSlot_.publish(payload, length);
      break;
    case word::kExtendedParams:
      if (length == kExtendedParamsSize) extendedSlot_.publish(payload, length);
      break;
    case word::kFixPara:
      if (length == 4 + sizeof(FixPara)) fixParaSlot_.publish(payload, length);
      break;
    case word::kCalibration:
      if (length >= 1) calibrationSlot_.publish(payload, length);
      break;
    case word::kVersion:
      if (length == 4) cameraVersion_.store(getU32(payload));
      break;
    case word::kRestartRequest:
      if (length >= 4) startRestart();
      break;
    case word::kSerialData:
      if (length >= 1) {
        // The callback runs on the dispatching thread with dispatchLock_ held by the receive loop,
        // so a slow one delays later commands. For datagrams the payload lies in the reused
        // receive buffer and must be copied if kept.
        auto cb = serialCallBack();
        if (cb.fn) cb.fn(channel_, payload, static_cast<int32_t>(length), cb.user);
      }
      break;
    case word::kRegionReport:
      reportRegions(roiReportCallBack(), payload, length, 96);
      break;
    case word::kIrregularReport:
      reportRegions(irregularRoiReportCallBack(), payload, length, 96);
      break;
    case word::kIrregularReportEx:
      reportRegions(irregularRoiReportExCallBack(), payload, length, 200);
      break;
    default:
      dispatchQueryAnswer(channel_, w, payload, length);  // camera-control answers
      break;  // heart-beat answers only refresh the last-message tick; other words belong to other paths
  }
}

// Only asks the restart to end and does not wait; later requests are still accepted, unlike after
// endRestart().
void CNetComm::cancelRestart() {
  std::lock_guard<std::mutex> g(restartLock_);
  restartThread_.requestStop();
}

void CNetComm::endRestart() {
  std::lock_guard<std::mutex> g(restartLock_);
  // Set under the same lock that startRestart() takes, so no new restart can begin after the join.
  // The restart thread itself never takes this lock to finish, it only clears restartBusy_.
  restartRefused_ = true;
  restartThread_.join();
}

void CNetComm::startRestart() {
  const LinkProcessingHooks hooks = linkProcessingHooks();
  if (!streaming_.load() || !hooks.restartWanted || !hooks.restartProcessing || !hooks.restartWanted(channel_)) return;
  std::lock_guard<std::mutex> g(restartLock_);
  if (restartRefused_) return;
  // A request while a restart runs belongs to that restart.
  if (restartBusy_.exchange(true)) return;
  // Clearing restartBusy_ is the last thing the thread does, so this join is short.
  restartThread_.join();  // the previous restart has ended; only its thread is left
  const uint32_t ch = channel_;
  auto restart = hooks.restartProcessing;
  // The restart gets its own thread because this runs inside dispatch(), and doing it here would
  // hold up command reception. If the thread cannot start, the busy flag is cleared again, or
  // later requests would be ignored.
  if (!restartThread_.start([this, ch, restart](const std::atomic<bool>& running) {
        restart(ch, running);
        restartBusy_.store(false);
      }))
    restartBusy_.store(false);
}

void CNetComm::reportRegions(const CallbackSlot<RoiReportCallBack>& cb, const uint8_t* payload, uint32_t length,
                             uint32_t entrySize) {
  if (length < 4) return;
  // The camera's count is limited to the entries that fit: with 200 bytes and 96-byte entries,
  // (200 - 4) / 96 gives 2, even if it claims 5. The length test above keeps the subtraction from
  // wrapping.
  uint32_t n = std::min(getU32(payload), (length - 4) / entrySize);
  if (n > 0 && cb.fn) cb.fn(channel_, payload + 4, static_cast<int32_t>(n), cb.user);
}

void CNetComm::postNotice(int32_t notice) {
  if (hasWindow_) window_.postCommand(window_.user, channel_, notice);
}

}  // namespace brx
