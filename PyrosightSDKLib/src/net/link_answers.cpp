#include "net/link_answers.h"

namespace brx {

LinkVerdict judgeLinkAnswers(const LinkAnswers& said, bool overTcp, bool confirmable, bool settled, bool timeUp) {
  // The connection's own word decides: the camera's no there, else its yes there.
  if (overTcp && said.noOnTcp) return LinkVerdict::kRefused;
  if (said.yesOnTcp) return LinkVerdict::kLinked;
  const bool conflict = said.yesByDatagram && said.noByDatagram;
  if (said.yesByDatagram) {
    if (!said.asked) return conflict || confirmable ? LinkVerdict::kConfirm : LinkVerdict::kLinked;
    const bool us = said.namingUs > 0, others = said.namingOthers > 0;
    if (us && others) return LinkVerdict::kContested;
    if (us || others) {
      if (!settled) return LinkVerdict::kWait;
      // The camera took this host's link, or nothing contradicted the yes.
      if (us || !conflict) return LinkVerdict::kLinked;
      // The camera did not take it: its no stands. Over TCP only the connection refuses.
      return overTcp ? LinkVerdict::kContested : LinkVerdict::kRefused;
    }
    if (!timeUp) return LinkVerdict::kWait;
    // A yes that nothing contradicted until the time-out stands; a contradiction nobody settled links nothing.
    return conflict ? LinkVerdict::kContested : LinkVerdict::kLinked;
  }
  if (!timeUp) return LinkVerdict::kWait;
  // A no by datagram alone counts once the camera stayed silent; over TCP only the connection refuses.
  return !overTcp && said.noByDatagram ? LinkVerdict::kRefused : LinkVerdict::kUnanswered;
}

}  // namespace brx
