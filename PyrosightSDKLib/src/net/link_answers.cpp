#include "net/link_answers.h"

#include "net/command_words.h"

namespace brx {

StreamWords streamWordsOf(const uint8_t* payload, uint32_t length) {
  StreamWords w;
  if (length == 4 || length >= 8) w.transport = getU32(payload);
  if (length >= 8) w.token = getU32(payload + 4);
  return w;
}

bool LinkAnswers::noteYes(bool onTcp, const StreamWords& words, int64_t receivedNs) {
  if (onTcp) {
    yesOnTcp = true;
    tcpWords = words;
    return true;
  }
  if (namingUs > 0 && (receivedNs == 0 || firstNamingUsNs == 0 || receivedNs > firstNamingUsNs)) return false;
  if (!yesByDatagram) datagramWords = words;
  else if (words != datagramWords) datagramWordsDiffer = true;
  yesByDatagram = true;
  return true;
}

bool LinkAnswers::noteNaming(uint32_t controller, int64_t receivedNs, uint32_t nowTick) {
  if (!asked || (receivedNs != 0 && receivedNs < askedNs)) return false;
  if (namingUs + namingOthers == 0) firstAnswerTick = nowTick;
  if (controller != ownIp) {
    ++namingOthers;
    return true;
  }
  if (namingUs++ == 0) firstNamingUsNs = receivedNs;
  return true;
}

LinkVerdict judgeLinkAnswers(const LinkAnswers& said, bool overTcp, bool confirmable, bool settled, bool timeUp) {
  // The connection's own word decides: the camera's no there, else its yes there.
  if (overTcp && said.noOnTcp) return LinkVerdict::kRefused;
  if (said.yesOnTcp) return LinkVerdict::kLinked;
  const bool conflict = said.yesByDatagram && said.noByDatagram;
  const bool wordsDiffer = said.datagramWordsDiffer;
  if (said.yesByDatagram) {
    if (!said.asked) return conflict || wordsDiffer || confirmable ? LinkVerdict::kConfirm : LinkVerdict::kLinked;
    const bool us = said.namingUs > 0, others = said.namingOthers > 0;
    if (us && others) return LinkVerdict::kContested;
    if (us || others) {
      if (!settled) return LinkVerdict::kWait;
      // The camera did not take the link: its no stands, whatever the yeses said. Over TCP only the
      // connection refuses.
      if (!us && conflict) return overTcp ? LinkVerdict::kContested : LinkVerdict::kRefused;
      // The camera took this host's link, or nothing contradicted the yes; but which yes was its own, no
      // datagram tells.
      return wordsDiffer ? LinkVerdict::kContested : LinkVerdict::kLinked;
    }
    if (!timeUp) return LinkVerdict::kWait;
    // A yes that nothing contradicted until the time-out stands; a contradiction nobody settled links nothing.
    return conflict || wordsDiffer ? LinkVerdict::kContested : LinkVerdict::kLinked;
  }
  if (!timeUp) return LinkVerdict::kWait;
  // A no by datagram alone counts once the camera stayed silent; over TCP only the connection refuses.
  return !overTcp && said.noByDatagram ? LinkVerdict::kRefused : LinkVerdict::kUnanswered;
}

}  // namespace brx
