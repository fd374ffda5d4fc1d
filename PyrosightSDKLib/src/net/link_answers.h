// What the camera being linked said during one link wait, and what the link makes of it.
//
// A record of the TCP command connection is the camera's own word. A datagram carries the camera's address, but
// anyone on the network may send one in its name, and send it first. A yes by datagram is therefore checked
// with a question only the camera can answer truly: its enumeration answer, asked on the link's own path after
// the link request, names the host that linked it (its controller). A camera answers in the order it was asked,
// so once that answer is in, its answer to the link request is in too, and it says whether the camera took
// this host's link; a yes the kernel took in after that answer answers nothing of this link. By datagram the
// question goes from a port of the moment (moment_socket.h), so a host that forges answers blind, knowing only
// the camera's address, cannot answer it.
//
// Where a yes and a no by datagram contradict each other, that answer settles it: the camera named this host,
// it said yes (linked); it named another or none, it said no (refused). A forged no therefore costs the camera
// nothing. When the answers on the question contradict each other too (another host forges the enumeration
// answer as well), or none comes, the link is contested: nothing is linked and nobody's password is blamed.
// The first answer on the question is held a short while for a contradiction, so a forger faster than the
// camera does not decide alone.
//
// A yes also carries the stream's words (its transport and the token a TCP stream opens with), and the
// question says only whether the camera took the link, not which yes was its own. One link sends one request,
// which the camera answers once; a yes by datagram with other words than an earlier one is someone else's, or
// a late answer to an earlier request (answers carry no request number, and a camera may hand out a new token
// per request), and nothing a datagram carries tells which words are the camera's. Such a link is contested
// unless the camera's yes came on its TCP connection, whose words stand. A yes repeated with the same words
// contradicts nothing.
#pragma once
#include <cstdint>

namespace brx {

// The stream's words of a link answer.
struct StreamWords {
  uint32_t transport = 0;  // 0: a UDP stream, else TCP
  uint32_t token = 0;      // sent first on a TCP stream the host opens, when not 0
  bool operator==(const StreamWords& o) const { return transport == o.transport && token == o.token; }
  bool operator!=(const StreamWords& o) const { return !(*this == o); }
};

// The words of a link answer's payload: 4 bytes give the transport alone, 8 or more both; anything else neither.
StreamWords streamWordsOf(const uint8_t* payload, uint32_t length);

struct LinkAnswers {
  bool yesOnTcp = false;       // a link answer record on the TCP command connection
  bool yesByDatagram = false;  // a link answer datagram from the camera's address
  bool noOnTcp = false;        // a refused login on the TCP command connection
  bool noByDatagram = false;   // a refused login by datagram from the camera's address
  // The enumeration answer asked for after a yes by datagram, on the link's own path.
  bool asked = false;
  bool askedOverTcp = false;   // only records of the connection count then
  uint32_t ownIp = 0;          // this host's address as the camera sees it (wire form)
  bool askedFromMoment = false;  // from a port of the moment (moment_socket.h): only answers there count
  uint32_t namingUs = 0;       // answers since the question that name this host the camera's controller
  uint32_t namingOthers = 0;   // answers since the question that name another controller, or none
  uint32_t firstAnswerTick = 0;  // when the first of them came (clock.h ticks)
  // When the kernel took in the first answer naming this host (wall clock; 0: none yet, or not known). The camera
  // answers in the order it was asked, so a yes taken in after it is no answer to this link request.
  int64_t firstNamingUsNs = 0;
  // When the link request and the question were sent (wall clock, as the kernel stamps datagrams): a datagram
  // the kernel took in before is no answer to them, however late it is read (a flood that ended, a busy host).
  int64_t requestSentNs = 0;
  int64_t askedNs = 0;
  StreamWords tcpWords;            // of the latest yes on the connection
  StreamWords datagramWords;       // of the first yes by datagram
  bool datagramWordsDiffer = false;  // a later yes by datagram carried other words

  // Notes a yes with its words, on the connection or by datagram; false when it came after the camera had
  // named this host, and so answers nothing of this link.
  bool noteYes(bool onTcp, const StreamWords& words, int64_t receivedNs);
  // Notes an answer to the question (the controller it names) taken in at `receivedNs`; false when it is older
  // than the question or no question was asked.
  bool noteNaming(uint32_t controller, int64_t receivedNs, uint32_t nowTick);
  // The words of the camera's yes once linked: the connection's, else the datagrams' (judged alike).
  StreamWords linkedWords() const { return yesOnTcp ? tcpWords : datagramWords; }
};

enum class LinkVerdict {
  kWait,        // nothing decided yet
  kConfirm,     // a yes by datagram: ask the camera for its enumeration answer and wait for it
  kLinked,
  kRefused,     // the camera said no
  kContested,   // answers in the camera's name contradict each other and the camera's own did not settle it
  kUnanswered,  // no answer that links or refuses
};

// How long the first answer on the question waits for a contradiction before it settles a conflict.
constexpr uint32_t kSettleMs = 100;
// The question gets at least this long, however late in the link's wait the yes came.
constexpr uint32_t kQuestionMs = 300;

// `overTcp`: the link request went over the TCP command connection. `confirmable`: the camera answers
// enumeration (it is listed), so a yes by datagram alone waits for the question's answer. `settled`: the first
// answer on the question came at least kSettleMs ago. `timeUp`: the link's time-out (and the question's) passed.
LinkVerdict judgeLinkAnswers(const LinkAnswers& said, bool overTcp, bool confirmable, bool settled, bool timeUp);

}  // namespace brx
