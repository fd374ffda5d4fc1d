// Enumeration rounds and the answers that fill the terminal list.
#include "net/command_words.h"
#include "net/net_comm.h"
#include "net/net_config.h"
#include "net/net_trace.h"
#include "platform/last_error.h"

namespace brx {

bool CNetComm::enumerate() {
  if (!initialized()) return fail(BRX_ERR_NOT_INITIALIZED, false);
  std::vector<TerminalInfo> gone = terminals_.age();
  for (const auto& t : gone) trace("%s (%s) leaved.", t.name, ipText(t.address).c_str());
  if (!gone.empty()) postNotice(BRX_NOTICE_TERMINALS_CHANGED);

  uint8_t request[8];
  putU32(request, word::kEnumRequest);
  putU32(request + 4, boundCommandPort_.load());
  // A client pinned to a loopback address never broadcasts: its cameras are on this host, listed in enumip.txt.
  if ((localIp() & 0xFF) != 127) sendDatagram(request, sizeof request, 0xFFFFFFFFu, kCommandPort);
  for (uint32_t ip : enumTargets_) sendDatagram(request, sizeof request, ip, kCommandPort);
  return true;
}

void CNetComm::onEnumAnswer(uint32_t sender, const uint8_t* payload, uint32_t length) {
  if (length != kEnumAnswerPayload || !acceptedCameraType(getU32(payload))) return;
  TerminalInfo t;
  TerminalList::Change change = terminals_.addOrUpdate(sender, payload, &t);
  if (change == TerminalList::Change::kNone) return;
  bool controlled = t.controller != 0;
  trace("%s %s (%s)%s%s%s.", change == TerminalList::Change::kFound ? "Camera found:" : "Update camera state:", t.name,
        ipText(t.address).c_str(), controlled ? " controlled by " : "", controlled ? ipText(t.controller).c_str() : "",
        t.multicasting ? " Multicasting" : "");
  postNotice(BRX_NOTICE_TERMINALS_CHANGED);
}

}  // namespace brx
