// What the camera being linked said during one link wait, and what the link makes of it.
//
// A record of the TCP command connection is the camera's own word. A datagram carries the camera's address, but
// anyone on the network may send one in its name, and send it first: a yes and a no by datagram within one wait
// contradict each other, and neither links. A camera answers a link request once, so before a yes by datagram
// links, the camera is asked for its enumeration answer on the link's own path: a camera answers in the order it
// was asked, so once that answer is in, its answer to the link request is in too.
#pragma once
#include <cstdint>

namespace brx {

struct LinkAnswers {
  bool yesOnTcp = false;       // a link answer record on the TCP command connection
  bool yesByDatagram = false;  // a link answer datagram from the camera's address
  bool noOnTcp = false;        // a refused login on the TCP command connection
  bool noByDatagram = false;   // a refused login by datagram from the camera's address
  uint32_t enumAnswers = 0;    // enumeration answers from the camera's address, by either path
};

enum class LinkVerdict {
  kWait,        // nothing decided yet
  kConfirm,     // a yes by datagram: ask the camera for its enumeration answer and wait for it
  kLinked,
  kRefused,     // the camera said no (or a no stands against a yes by datagram)
  kUnanswered,  // no answer that links or refuses
};

// `overTcp`: the link request went over the TCP command connection. `confirmable`: the camera answers
// enumeration (it is listed), so a yes by datagram waits for the confirmation. `confirmed`: an enumeration
// answer came after the confirmation was asked for. `timeUp`: the link's time-out has passed.
LinkVerdict judgeLinkAnswers(const LinkAnswers& said, bool overTcp, bool confirmable, bool confirmed, bool timeUp);

}  // namespace brx
