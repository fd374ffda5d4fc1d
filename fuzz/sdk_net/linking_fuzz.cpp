// What a client hears while a link waits for its answers: the link request sent to the camera (over its TCP
// command connection or by datagram), then a run of command records in the camera's name and in others',
// through the dispatcher the receive threads call, with the link's own steps between them on a clock of the
// input's: the verdict on what was said, the enumeration question after a yes by datagram, the time-out.
//
// What must hold: another host's word and a datagram older than what it would answer change nothing; only the
// connection lets a login through; nothing links, unlinks or moves the link's camera during the wait; the
// connection's own word decides a link made over it, whatever the datagrams say; no datagram refuses such a
// link; a link is made only on a yes, by datagram only on words nobody contradicted; the question is asked once;
// once the time is up and the question's answers have settled, the link ends.
//
// Byte 0: bit 0 the request went over TCP, bit 1 the camera is listed from the start, bits 2-3 the link's
// time-out (a TCP record is a datagram when there is no connection). Then records: a tag (bits 0-2 the word, 3-4 the sender: the camera by datagram to the command port
// or another port, the camera's connection, another host; 5-6 when the kernel took a datagram in: not known,
// before the request, before the question, after it; bit 7: time passes first, by the next byte times 8 ms),
// a word byte where the tag picks any word, a length byte and the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/command_words.h"
#include "net/link_answers.h"
#include "net/net_comm.h"
#include "net/terminal_list.h"

namespace brx {

// A link's wait as link() and requestLink() set it up, on a client with no camera behind it.
struct LinkWaitProbe {
  static void begin(CNetComm& net, uint32_t camera, int64_t sentNs) {
    net.terminals_.clear();
    net.clearLinkAnswers();
    net.pendingIp_.store(camera);
    net.cameraIp_.store(camera);
    net.authResult_.store(-1);
    std::lock_guard<std::mutex> g(net.linkAnswerLock_);
    net.linkAnswers_.requestSentNs = sentNs;
  }
  static void ask(CNetComm& net, bool overTcp, uint32_t ownIp, int64_t askedNs) {
    std::lock_guard<std::mutex> g(net.linkAnswerLock_);
    net.linkAnswers_.asked = true;
    net.linkAnswers_.askedOverTcp = overTcp;
    net.linkAnswers_.ownIp = ownIp;
    net.linkAnswers_.askedNs = askedNs;
  }
  static LinkAnswers answers(const CNetComm& net) { return net.linkAnswers(); }
  static int32_t authResult(const CNetComm& net) { return net.authResult_.load(); }
  static void end(CNetComm& net) {
    net.pendingIp_.store(0);
    net.cameraIp_.store(0);
    net.clearLinkAnswers();
  }
};

}  // namespace brx

namespace {

using brx::LinkAnswers;
using brx::LinkVerdict;

constexpr uint32_t kCamera = 0x0B00007Fu;  // 127.0.0.11, wire form
constexpr uint32_t kOther = 0x0C00007Fu;   // 127.0.0.12
constexpr uint32_t kOwn = 0x0100007Fu;     // this host as the camera sees it
constexpr int64_t kRequestNs = 1000000000;
constexpr int64_t kQuestionNs = 1500000000;
const uint32_t kTimeouts[] = {100, 300, 1000, 3000};
const uint32_t kWords[] = {brx::word::kLinkAnswer, brx::word::kAuthAnswer, brx::word::kEnumAnswer,
                           brx::word::kClose,      brx::word::kHeartBeat,  brx::word::kRegContent,
                           brx::word::kVersion};

void check(bool ok) {
  if (!ok) std::abort();
}

bool sameAnswers(const LinkAnswers& a, const LinkAnswers& b) {
  return a.yesOnTcp == b.yesOnTcp && a.yesByDatagram == b.yesByDatagram && a.noOnTcp == b.noOnTcp &&
         a.noByDatagram == b.noByDatagram && a.asked == b.asked && a.namingUs == b.namingUs &&
         a.namingOthers == b.namingOthers && a.tcpWords == b.tcpWords && a.datagramWords == b.datagramWords &&
         a.datagramWordsDiffer == b.datagramWordsDiffer;
}

bool ends(LinkVerdict v) { return v != LinkVerdict::kWait && v != LinkVerdict::kConfirm; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static brx::CNetComm net;
  if (size < 1) return 0;
  const bool overTcp = data[0] & 1;
  const uint32_t timeoutMs = kTimeouts[data[0] >> 2 & 3];
  brx::LinkWaitProbe::begin(net, kCamera, kRequestNs);
  if (data[0] & 2) {
    uint8_t answer[brx::kEnumAnswerPayload] = {};
    brx::putU32(answer, 0x30300100);  // a camera type the list takes
    net.dispatch(brx::CommandOrigin::datagram(kCamera, uint16_t(net.commandPort())), brx::word::kEnumAnswer, answer,
                 sizeof answer, nullptr);
  }

  // The connection's own word, as it came.
  bool tcpYes = false, tcpNo = false;
  brx::StreamWords tcpWords;
  uint32_t nowMs = 0, askedAtMs = 0, firstNamingMs = 0;
  bool asked = false;
  size_t at = 1;
  for (;;) {
    // The link's steps on what was said so far, as requestLink takes them.
    LinkVerdict v;
    for (;;) {
      const LinkAnswers said = brx::LinkWaitProbe::answers(net);
      const bool named = said.namingUs + said.namingOthers > 0;
      const bool settled = named && nowMs - firstNamingMs >= brx::kSettleMs;
      const bool timeUp = nowMs >= timeoutMs && (!said.asked || nowMs - askedAtMs >= brx::kQuestionMs);
      v = brx::judgeLinkAnswers(said, overTcp, net.terminals().find(kCamera, nullptr), settled, timeUp);
      if (v == LinkVerdict::kLinked) check(said.yesOnTcp || said.yesByDatagram);
      if (v == LinkVerdict::kLinked && !said.yesOnTcp) check(!said.datagramWordsDiffer);
      if (overTcp && tcpNo) check(v == LinkVerdict::kRefused);
      if (overTcp && tcpYes && !tcpNo) check(v == LinkVerdict::kLinked && said.linkedWords() == tcpWords);
      if (v == LinkVerdict::kRefused) check(overTcp ? tcpNo : said.noOnTcp || said.noByDatagram);
      if (timeUp && (!named || settled)) check(v != LinkVerdict::kWait);
      if (v != LinkVerdict::kConfirm) break;
      check(!asked && said.yesByDatagram && !said.yesOnTcp);
      asked = true;
      askedAtMs = nowMs;
      brx::LinkWaitProbe::ask(net, overTcp, kOwn, kQuestionNs);
    }
    if (ends(v) || at + 2 > size) break;

    const uint8_t tag = data[at++];
    if (tag & 0x80) nowMs += 8u * data[at++];
    if (at + 1 > size) break;
    const uint32_t w = (tag & 7) < 7 ? kWords[tag & 7] : 0x5BB5B550u + data[at++] % 0xB0;
    if (at + 1 > size) break;
    // Without a connection, nothing comes on one.
    const unsigned from = !overTcp && (tag >> 3 & 3) == 2 ? 0 : tag >> 3 & 3;
    const unsigned when = tag >> 5 & 3;
    const int64_t receivedNs = when == 0 ? 0 : when == 1 ? kRequestNs - 1000 : when == 2 ? kRequestNs + 1000
                                                                                      : kQuestionNs + 1000;
    const uint32_t sender = from == 3 ? kOther : kCamera;
    const uint16_t port = from == 1 ? 40000 : uint16_t(net.commandPort());
    const brx::CommandOrigin origin =
        from == 2 ? brx::CommandOrigin::record(sender) : brx::CommandOrigin::datagram(sender, port, receivedNs);
    const size_t length = data[at++];
    const size_t n = std::min(length, size - at);
    // The payload in a buffer of its own size, as the receivers hand it.
    std::vector<uint8_t> payload(data + at, data + at + n);
    at += n;

    const LinkAnswers before = brx::LinkWaitProbe::answers(net);
    const int32_t authBefore = brx::LinkWaitProbe::authResult(net);
    net.dispatch(origin, w, payload.data(), uint32_t(n), nullptr);
    const LinkAnswers after = brx::LinkWaitProbe::answers(net);
    check(!net.linked() && !net.listening() && net.cameraIp() == kCamera);
    if (before.namingUs + before.namingOthers == 0) firstNamingMs = nowMs;
    if (!origin.tcp) check(brx::LinkWaitProbe::authResult(net) == authBefore);
    if (sender != kCamera || (!origin.tcp && when == 1)) check(sameAnswers(before, after));
    // A datagram the kernel took in before the question answers no question.
    if (!origin.tcp && when == 2 && before.asked)
      check(after.namingUs == before.namingUs && after.namingOthers == before.namingOthers);
    if (origin.tcp && w == brx::word::kLinkAnswer) {
      tcpYes = true;
      tcpWords = brx::streamWordsOf(payload.data(), uint32_t(n));
    }
    if (origin.tcp && w == brx::word::kAuthAnswer && n >= 4) {
      const uint32_t result = brx::getU32(payload.data());
      tcpNo = tcpNo || (result != 0 && result != 1);
    }
  }
  brx::LinkWaitProbe::end(net);
  return 0;
}
