// Stream hooks of the network client. Stream reception fills these in; until a stream can be started there is
// nothing to stop or restart.
#include "net/net_comm.h"

namespace brx {

void CNetComm::stopStreamReception() {
  RecursiveGuard g(linkLock_);
  if (streaming_.load()) stopStream(false);
}

void CNetComm::stopStream(bool keepParams) {
  stopStreamParts(keepParams);
  streaming_.store(false);
  streamEnded_.store(false);
  if (!keepParams) streamParamsKept_.store(false);
}

bool CNetComm::restartStream() { return restartStreamParts(); }

}  // namespace brx
