// The camera's close word, and the check a close word by datagram gets before it ends a link.
//
// A camera linked over its TCP command connection closes the link there (its close word on the connection, or the
// connection's end): a close word by datagram is someone else's. Over UDP anyone may send a datagram in the
// camera's name, so the close word is checked with the camera's enumeration answer, asked from a port of the
// moment: a camera that closed the link names no controller, or another; one that still names this host did not
// close it, and the link stays. The check runs on a thread of its own (the command thread must go on reading),
// at most once per kCloseCheckSpacingMs however many close words come; a close word that comes while a check
// runs is checked after it.
#include <mutex>

#include "channel/channel_table.h"
#include "net/command_words.h"
#include "net/link_answers.h"
#include "net/moment_socket.h"
#include "net/net_comm.h"
#include "net/net_config.h"
#include "net/net_trace.h"
#include "platform/clock.h"

namespace brx {
namespace {
constexpr uint32_t kCloseCheckSpacingMs = 250;
}

void CNetComm::onCloseWord(const CommandOrigin& from, const std::atomic<bool>* running) {
  if (!linked_.load()) return;
  if (from.tcp) {
    if (lockLinkWhile(running)) {
      if (linked_.load()) unlink(false, autoReconnectEnabled());
      linkLock_.unlock();
    }
    return;
  }
  if (tcpCommandConnected()) {
    forgedAnswers_.fetch_add(1);
    trace("A close word by datagram in the name of %s, linked over its TCP command connection, is not the camera's.",
          ipText(from.ip).c_str());
    return;
  }
  closeClaimed_.store(true);
  std::lock_guard<std::mutex> g(closeCheckLock_);
  if (closeChecksRefused_ || closeCheckBusy_.exchange(true)) return;  // the running check takes it
  closeCheckThread_.join();  // the previous check has ended; only its thread is left
  if (!closeCheckThread_.start([this](const std::atomic<bool>& run) { checkCloses(run); }))
    closeCheckBusy_.store(false);
}

void CNetComm::checkCloses(const std::atomic<bool>& running) {
  uint32_t lastCheck = 0;
  bool checked = false;
  do {
    while (running.load() && closeClaimed_.exchange(false)) {
      while (checked && running.load() && ticksSince(lastCheck) < kCloseCheckSpacingMs) sleepMs(5);
      if (!running.load()) break;
      lastCheck = tickMs();
      checked = true;
      checkClose(running);
    }
    closeCheckBusy_.store(false);
    // A claim noted after the loop looked, before the flag fell, finds no check running: this one takes it.
  } while (running.load() && closeClaimed_.load() && !closeCheckBusy_.exchange(true));
}

void CNetComm::checkClose(const std::atomic<bool>& running) {
  if (!lockLinkWhile(&running)) return;
  const uint32_t camera = cameraIp_.load();
  bool closed = linked_.load() && !tcpCommandConnected();
  // A camera that answers no enumeration (it was never listed) cannot be asked: its close word stands.
  if (closed && terminals_.find(camera, nullptr)) {
    const uint16_t port = static_cast<uint16_t>(commandPort_.load());
    MomentSocket moment(appointedIp_);
    uint32_t controller = 0;
    if (moment.ask(camera, port) && readNaming(moment, camera, kQuestionMs, &controller, nullptr) &&
        controller == ownAddressFor(camera, port)) {
      closed = false;
      forgedAnswers_.fetch_add(1);
      trace("A close word in the name of %s is not the camera's: the camera still names this host its controller.",
            ipText(camera).c_str());
    }
  }
  if (closed) unlink(false, autoReconnectEnabled());
  linkLock_.unlock();
}

void CNetComm::endCloseChecks() {
  std::lock_guard<std::mutex> g(closeCheckLock_);
  closeChecksRefused_ = true;
  closeCheckThread_.join();
  closeClaimed_.store(false);
  closeCheckBusy_.store(false);
}

bool CNetComm::readNaming(const MomentSocket& socket, uint32_t camera, uint32_t ms, uint32_t* controller,
                          int64_t* receivedNs) {
  const uint32_t start = tickMs();
  MomentSocket::Datagram d;
  for (;;) {
    const uint32_t waited = ticksSince(start);
    if (waited >= ms || !socket.receive(ms - waited, &d)) return false;
    if (d.ip != camera || d.word != word::kEnumAnswer || d.payload.size() != kEnumAnswerPayload) continue;
    onEnumAnswer(d.ip, d.payload.data(), static_cast<uint32_t>(d.payload.size()));
    *controller = getU32(d.payload.data() + kEnumControllerOffset);
    if (receivedNs) *receivedNs = d.receivedNs;
    return true;
  }
}

uint32_t CNetComm::ownAddressFor(uint32_t camera, uint16_t port) const {
  const uint32_t own = sourceAddressFor(camera, port, appointedIp_);
  return own != 0 ? own : localIp_.load();
}

}  // namespace brx
