#include "net/link_answers.h"

namespace brx {

LinkVerdict judgeLinkAnswers(const LinkAnswers& said, bool overTcp, bool confirmable, bool confirmed, bool timeUp) {
  // The connection's own word decides: the camera's no there, else its yes there.
  if (overTcp && said.noOnTcp) return LinkVerdict::kRefused;
  if (said.yesOnTcp) return LinkVerdict::kLinked;
  // Over UDP a no against a yes is the end of it. Over TCP a datagram is not the connection's word: the
  // connection may still answer.
  if (said.yesByDatagram && said.noByDatagram) {
    if (!overTcp) return LinkVerdict::kRefused;
    return timeUp ? LinkVerdict::kUnanswered : LinkVerdict::kWait;
  }
  if (said.yesByDatagram) {
    // A yes that no answer contradicted until the time-out stands.
    if (!confirmable || confirmed || timeUp) return LinkVerdict::kLinked;
    return LinkVerdict::kConfirm;
  }
  if (!timeUp) return LinkVerdict::kWait;
  // A no by datagram alone counts once the camera stayed silent; over TCP only the connection refuses.
  return !overTcp && said.noByDatagram ? LinkVerdict::kRefused : LinkVerdict::kUnanswered;
}

}  // namespace brx
