// Link, login, unlink, listening, time sync and the heart beat with its relink.
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include "channel/channel_table.h"
#include "net/command_words.h"
#include "net/link_timing.h"
#include "net/login_digest.h"
#include "net/moment_socket.h"
#include "net/net_comm.h"
#include "net/net_config.h"
#include "net/net_trace.h"
#include "platform/clock.h"
#include "platform/last_error.h"

namespace brx {
namespace {

constexpr size_t kAuthRequestSize = 412;
constexpr size_t kLinkRequestSize = 68;

void copyField(uint8_t* dst, size_t size, const std::string& s) { std::memcpy(dst, s.data(), std::min(size, s.size())); }

// Waits in 10 ms steps until `done` or the time-out has passed.
template <typename Done>
bool waitFor(uint32_t timeoutMs, Done done) {
  uint32_t start = tickMs();
  while (!done()) {
    if (ticksSince(start) >= timeoutMs) return done();
    sleepMs(10);
  }
  return true;
}

}  // namespace

bool CNetComm::linkWithCredentials(uint32_t target, uint32_t timeoutMs, const char* linkUser, const char* linkPassword,
                                   uint16_t commandPort, uint16_t streamPort, int32_t authId, const char* authUser,
                                   const char* authPassword) {
  auto text = [](const char* s) { return s ? std::string(s, strnlen(s, 64)) : std::string(); };
  LinkParams p;
  p.target = target;
  p.timeoutMs = timeoutMs;
  p.commandPort = commandPort;
  p.streamPort = streamPort;
  p.authId = authId;
  p.linkUser = text(linkUser);
  p.authUser = text(authUser);
  p.linkPasswordGiven = !text(linkPassword).empty();
  p.authPasswordGiven = !text(authPassword).empty();
  // A credential too long for a digest is refused rather than sent without one.
  if (!makeDigest(p.linkUser, text(linkPassword), p.linkDigest)) return fail(BRX_ERR_ARGUMENT, false);
  if (!makeDigest(p.authUser, text(authPassword), p.authDigest)) return fail(BRX_ERR_ARGUMENT, false);

  RecursiveGuard g(linkLock_);
  linkParams_ = p;
  if (!link(linkParams_)) return false;
  linkParams_.target = cameraIp_.load();
  relinkPending_ = false;
  streamRevived_ = false;
  return true;
}

bool CNetComm::lookUpTcp(uint32_t ip) {
  if (!initialised_.load()) return fail(BRX_ERR_NOT_INITIALIZED, true);
  TerminalInfo t;
  if (terminals_.find(ip, &t)) return t.tcp != 0;
  uint8_t request[8];
  putU32(request, word::kEnumRequest);
  putU32(request + 4, boundCommandPort_.load());
  sendDatagram(request, sizeof request, ip, kCommandPort);
  for (int i = 0; i < 50 && !aborting_.load(); ++i) {
    sleepMs(10);
    if (terminals_.find(ip, &t)) return t.tcp != 0;
  }
  return true;
}

bool CNetComm::authenticate(const LinkParams& params) {
  uint8_t request[kAuthRequestSize] = {};
  putU32(request, word::kAuthRequest);
  copyField(request + 4, 40, params.authUser);
  copyField(request + 44, 40, params.authDigest);
  putU32(request + 84, static_cast<uint32_t>(params.authId));
  authResult_.store(-1);
  if (sendToCamera(request, sizeof request, false)) {
    uint32_t limit = std::max<uint32_t>(2 * params.timeoutMs, 5000);
    // Only the TCP connection answers a login: a datagram's no does not end the wait.
    waitFor(limit, [this] { return authResult_.load() >= 0 || !initialised_.load() || aborting_.load(); });
  }
  int32_t result = authResult_.load();
  return result == 0 || result == 1;
}

// The last error of a link the camera refused: whether it lacked a password or turned the one given down.
bool CNetComm::failRefusedLogin(bool passwordGiven) {
  trace("The camera refused the login%s.", passwordGiven ? "" : ": it needs a password");
  return fail(passwordGiven ? BRX_ERR_LOGIN_REFUSED : BRX_ERR_LOGIN_REQUIRED, false);
}

LinkAnswers CNetComm::linkAnswers(uint32_t* version) const {
  std::lock_guard<std::mutex> g(linkAnswerLock_);
  if (version) *version = linkAnswerVersion_;
  return linkAnswers_;
}

void CNetComm::clearLinkAnswers() {
  std::lock_guard<std::mutex> g(linkAnswerLock_);
  linkAnswers_ = LinkAnswers{};
  ++linkAnswerVersion_;
}

void CNetComm::noteLinkAnswer() {
  ++linkAnswerVersion_;
  linkAnswerChanged_.notify_all();
}

void CNetComm::waitForLinkAnswer(uint32_t seen, uint32_t ms) {
  std::unique_lock<std::mutex> l(linkAnswerLock_);
  linkAnswerChanged_.wait_for(l, std::chrono::milliseconds(ms), [&] { return linkAnswerVersion_ != seen; });
}

LinkVerdict CNetComm::requestLink(const LinkParams& params, uint32_t address, bool overTcp, const uint8_t* request,
                                  size_t length) {
  clearLinkAnswers();  // only what answers this request counts
  cameraIp_.store(address);
  auto send = [&](const uint8_t* bytes, size_t n) {
    return overTcp ? sendToCamera(bytes, n, false) : sendDatagram(bytes, n, address, params.commandPort);
  };
  {
    std::lock_guard<std::mutex> g(linkAnswerLock_);
    linkAnswers_.requestSentNs = wallClockNs();
  }
  if (!send(request, length)) return LinkVerdict::kUnanswered;
  const uint32_t start = tickMs();
  uint32_t askedAt = 0;
  // By datagram the question goes from a port of the moment (moment_socket.h); the command socket asks only when
  // no such port can be had.
  std::unique_ptr<MomentSocket> moment;
  // A request that links nothing is withdrawn with the close word, so that a camera that took it (or takes it
  // late) does not stay linked to a host that counts it unlinked.
  auto withdraw = [&](LinkVerdict verdict) {
    uint8_t close[4];
    putU32(close, word::kClose);
    send(close, sizeof close);
    return verdict;
  };
  for (;;) {
    if (aborting_.load()) return withdraw(LinkVerdict::kUnanswered);
    uint32_t version = 0;
    const LinkAnswers said = linkAnswers(&version);
    const bool timeUp =
        ticksSince(start) >= params.timeoutMs && (!said.asked || ticksSince(askedAt) >= kQuestionMs);
    const bool settled = said.namingUs + said.namingOthers > 0 && ticksSince(said.firstAnswerTick) >= kSettleMs;
    const LinkVerdict verdict = judgeLinkAnswers(said, overTcp, terminals_.find(address, nullptr), settled, timeUp);
    if (verdict == LinkVerdict::kConfirm) {
      // Whom the camera names as its controller, asked after the link request so that the camera answers it
      // after the link request: on the connection, or from a port of the moment to the same camera port.
      if (!overTcp) moment = std::make_unique<MomentSocket>(appointedIp_);
      const bool fromMoment = moment && moment->isOpen();
      {
        std::lock_guard<std::mutex> g(linkAnswerLock_);
        linkAnswers_.asked = true;
        linkAnswers_.askedOverTcp = overTcp;
        linkAnswers_.askedFromMoment = fromMoment;
        linkAnswers_.ownIp = ownAddressFor(address, params.commandPort);
        linkAnswers_.askedNs = wallClockNs();
      }
      askedAt = tickMs();
      if (fromMoment) {
        moment->ask(address, params.commandPort);
      } else {
        uint8_t ask[8];
        putU32(ask, word::kEnumRequest);
        putU32(ask + 4, boundCommandPort_.load());
        send(ask, sizeof ask);
      }
      continue;
    }
    if (verdict == LinkVerdict::kContested) return withdraw(verdict);
    if (verdict == LinkVerdict::kLinked) {
      // The words judged, not whatever came since.
      std::lock_guard<std::mutex> g(linkAnswerLock_);
      streamWords_ = said.linkedWords();
    }
    if (verdict != LinkVerdict::kWait) return verdict;
    if (said.askedFromMoment) {
      // The question's answers come to its own port; the link request's through the dispatcher.
      uint32_t controller = 0;
      int64_t receivedNs = 0;
      if (readNaming(*moment, address, 5, &controller, &receivedNs)) {
        std::lock_guard<std::mutex> g(linkAnswerLock_);
        if (linkAnswers_.noteNaming(controller, receivedNs, tickMs())) noteLinkAnswer();
      }
      continue;
    }
    // Woken by the next answer; the 10 ms bound lets the clock and an abort be seen.
    waitForLinkAnswer(version, 10);
  }
}

bool CNetComm::link(const LinkParams& params) {
  if (!initialised_.load()) return fail(BRX_ERR_NOT_INITIALIZED, false);
  if (linked_.load() || listening_.load()) return fail(BRX_ERR_BUSY, false);

  uint32_t address = params.target;
  bool useTcp;
  if (!terminals_.addressAt(params.target, &address, &useTcp)) useTcp = lookUpTcp(address);
  clearLinkAnswers();
  pendingIp_.store(address);
  commandPort_.store(params.commandPort);
  bool overTcp = !aborting_.load() && useTcp && connectTcp(address, params.commandPort, params.timeoutMs);
  auto release = [&] {
    if (overTcp) closeTcp();
    cameraIp_.store(0);
    pendingIp_.store(0);
  };

  bool authenticated = false;
  if (overTcp && params.authId != 0 && !params.authUser.empty() && !params.authDigest.empty()) {
    cameraIp_.store(address);
    if (!authenticate(params)) {
      release();
      if (linkAnswers().noOnTcp && !aborting_.load()) return failRefusedLogin(params.authPasswordGiven);
      return fail(BRX_ERR_TIMEOUT, false);
    }
    authenticated = true;
  }
  if (aborting_.load()) {
    release();
    return fail(BRX_ERR_TIMEOUT, false);
  }

  uint8_t request[kLinkRequestSize] = {};
  putU32(request, word::kLinkRequest);
  putU32(request + 4, boundCommandPort_.load());
  putU32(request + 12, 3);
  putU32(request + 16, kSdkProtocolVersion);
  copyField(request + 20, 16, params.linkUser);
  copyField(request + 36, 32, params.linkDigest);
  bool credentials = !params.linkUser.empty() && !params.linkDigest.empty();
  size_t length = (authenticated || credentials || overTcp) ? kLinkRequestSize : 8;

  const LinkVerdict verdict = requestLink(params, address, overTcp, request, length);
  if (verdict != LinkVerdict::kLinked || aborting_.load()) {
    release();
    if (aborting_.load()) return fail(BRX_ERR_TIMEOUT, false);
    if (verdict == LinkVerdict::kContested) {
      forgedAnswers_.fetch_add(1);
      trace("Answers in the name of %s contradict each other: another host answers for the camera.",
            ipText(address).c_str());
      return fail(BRX_ERR_CONTESTED, false);
    }
    if (verdict != LinkVerdict::kRefused) return fail(BRX_ERR_TIMEOUT, false);
    // A camera that wants a login it did not get (none was made, or it wants the link's own credentials).
    return failRefusedLogin(params.linkPasswordGiven || (!authenticated && params.authPasswordGiven));
  }
  pendingIp_.store(0);
  if (!setLinked(address, params.commandPort, params.streamPort)) {
    if (overTcp) closeTcp();
    return fail(BRX_ERR_SOCKET, false);
  }
  TerminalInfo t;
  if (terminals_.find(address, &t)) {
    cameraType_.store(t.typeWord);
    terminals_.setController(address, localIp_.load());
  } else {
    cameraType_.store(0);
  }
  uint8_t version[8];
  putU32(version, word::kVersion);
  putU32(version + 4, kSdkVersionExchange);
  sendToCamera(version, sizeof version, true);
  return true;
}

bool CNetComm::setLinked(uint32_t ip, uint16_t commandPort, uint16_t streamPort) {
  if (linked_.load() || listening_.load()) return false;
  cameraIp_.store(ip);
  commandPort_.store(commandPort);
  streamPort_.store(streamPort);
  cameraVersion_.store(0);
  lastMessageTick_.store(watchTickMs());
  reconnectTarget_.store(ip);
  linked_.store(true);
  trace("Connected to %s.", ipText(ip).c_str());
  return true;
}

bool CNetComm::listen(uint32_t ip) {
  RecursiveGuard g(linkLock_);
  if (linked_.load() || listening_.load()) return false;
  cameraIp_.store(ip);
  commandPort_.store(kCommandPort);
  streamPort_.store(kStreamPort);
  listening_.store(true);
  trace("Listen to %s.", ipText(ip).c_str());
  return true;
}

void CNetComm::stopListening() {
  RecursiveGuard g(linkLock_);
  if (streaming_.load()) stopStream(false);
  if (!listening_.load()) return;
  postNotice(BRX_NOTICE_LINK_CLOSED);
  cameraIp_.store(0);
  listening_.store(false);
}

void CNetComm::unlinkLocked(bool sendWordFirst, bool keep) {
  RecursiveGuard g(linkLock_);
  if (linked_.load()) unlink(sendWordFirst, keep);
  // A channel that waits for a relink is closed too: nothing is relinked against its owner's will.
  if (!keep) {
    reconnectTarget_.store(0);
    relinkPending_ = false;
  }
}

void CNetComm::unlink(bool sendWordFirst, bool keep) {
  if (!keep) reconnectTarget_.store(0);
  // A link closed for a relink (the camera's close word, a lost TCP connection) is tried again at the next
  // beat: waiting out the silence limit would leave the camera dark for it.
  if (keep) relinkPending_ = true;
  if (streaming_.load()) stopStream(keep);
  if (sendWordFirst) {
    uint8_t bytes[4];
    putU32(bytes, word::kClose);
    sendToCamera(bytes, sizeof bytes, true);
  }
  terminals_.clearControllerOf(cameraIp_.load());
  if (!keep) postNotice(BRX_NOTICE_LINK_CLOSED);
  cameraIp_.store(0);
  cameraVersion_.store(0);
  linked_.store(false);
  closeTcp();
}

bool CNetComm::syncTime() {
  if (!linked_.load()) return fail(BRX_ERR_NOT_LINKED, false);
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  time_t seconds = now.tv_sec;
  if (!localtime_r(&seconds, &local)) return false;

  uint8_t m[192] = {};
  putU32(m, word::kTimeSync);
  // The camera takes the Windows time-zone record: bias in minutes (UTC = local + bias), two names of 32
  // UTF-16 units with their transition dates and biases. No transition dates are sent: the bias is current.
  uint8_t* tz = m + 4;
  putU32(tz, static_cast<uint32_t>(static_cast<int32_t>(-local.tm_gmtoff / 60)));
  auto putName = [](uint8_t* dst, const char* name) {
    for (size_t i = 0; name && name[i] && i < 31; ++i) dst[2 * i] = static_cast<uint8_t>(name[i]);
  };
  // The zone's standard and daylight names, from the broken-down times of now and half a year off: the
  // global tzname may be rewritten by a tzset on another thread while it is read.
  const char* names[2] = {nullptr, nullptr};
  for (time_t at : {seconds, seconds - 182 * 86400, seconds + 182 * 86400}) {
    std::tm t{};
    if (localtime_r(&at, &t) && t.tm_isdst >= 0 && !names[t.tm_isdst > 0]) names[t.tm_isdst > 0] = t.tm_zone;
  }
  putName(tz + 4, names[0]);
  putName(tz + 88, names[1] ? names[1] : names[0]);
  uint8_t* st = m + 176;
  auto put16 = [](uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  };
  put16(st, local.tm_year + 1900);
  put16(st + 2, local.tm_mon + 1);
  put16(st + 4, local.tm_wday);
  put16(st + 6, local.tm_mday);
  put16(st + 8, local.tm_hour);
  put16(st + 10, local.tm_min);
  put16(st + 12, local.tm_sec);
  put16(st + 14, static_cast<int>(now.tv_usec / 1000));
  return sendToCamera(m, sizeof m, true);
}

void CNetComm::reportReconnect(int32_t state) {
  auto cb = reconnectCallBack();
  if (cb.fn) cb.fn(channel_, lastMessageTick_.load(), state, cb.user);
}

void CNetComm::heartBeatLoop(const std::atomic<bool>& running) {
  uint64_t advance = watchClockAdvances();
  for (; running.load(); beatFinished(advance)) {
    if (!waitForBeat(heartBeatWake_, running, &advance)) break;
    if (linked_.load()) {
      uint8_t beat[8];
      putU32(beat, word::kHeartBeat);
      putU32(beat + 4, 20);
      sendToCamera(beat, sizeof beat, true);
    }
    if (!autoReconnectEnabled()) continue;
    relinkIfDue(running);
    reviveSilentStream(running);
  }
}

void CNetComm::relinkIfDue(const std::atomic<bool>& running) {
  RecursiveGuard g(linkLock_);
  const bool target = reconnectTarget_.load() != 0;
  bool silent = target && watchTicksSince(lastMessageTick_.load()) >= silenceLimitMs();
  bool streamGone = hasStreamParams() && streamEnded();
  bool retry = target && relinkPending_ && !linked_.load();
  if (!silent && !streamGone && !retry) return;
  relink(running);
}

bool CNetComm::relink(const std::atomic<bool>& running) {
  auto goOn = [&] { return running.load() && autoReconnectEnabled(); };
  if (!goOn()) return false;
  streamRevived_ = false;
  if (linked_.load()) unlink(true, true);
  reportReconnect(1);
  relinkPending_ = true;  // until a link is back, every cycle tries again
  if (!goOn()) return false;
  if (!link(linkParams_)) return false;
  linkParams_.target = cameraIp_.load();
  syncTime();
  reportReconnect(2);
  if (hasStreamParams() && !restartStream()) {
    unlink(true, true);
    return false;
  }
  relinkPending_ = false;
  return true;
}

// A camera that restarted while linked still answers the heart beat, so the link looks alive, but it has
// forgotten the stream. A stream that brings no frame for the silence limit is asked for again; when the new
// stream brings none within a quarter of that, the camera is linked anew (which also restarts the stream).
// Pulse streams carry frames only when asked for and are left alone.
void CNetComm::reviveSilentStream(const std::atomic<bool>& running) {
  RecursiveGuard g(linkLock_);
  uint32_t silentMs = 0, frames = 0;
  if (!linked_.load() || !streaming_.load() || !watchedStream(&silentMs, &frames)) {
    streamRevived_ = false;
    return;
  }
  if (streamRevived_) {
    if (frames > 0) {
      streamRevived_ = false;
      reportReconnect(2);  // the picture is back
    } else if (silentMs >= silenceLimitMs() / 4) {
      relink(running);
    }
    return;
  }
  if (silentMs < silenceLimitMs() || !running.load() || !autoReconnectEnabled()) return;
  trace("No frame from %s for %u ms: the stream is asked for again.", ipText(cameraIp_.load()).c_str(), silentMs);
  reportReconnect(1);
  stopStream(true);
  if (restartStream()) {
    streamRevived_ = true;
    return;
  }
  relink(running);
}

}  // namespace brx
