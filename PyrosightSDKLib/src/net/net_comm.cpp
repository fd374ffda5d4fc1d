#include "net/net_comm.h"

namespace brx {

CNetComm::~CNetComm() { stop(); }

bool CNetComm::initialize(BRX_HWND window) {
  hasWindow_ = window != nullptr && window->postCommand != nullptr;
  if (hasWindow_) window_ = *window;
  initialized_.store(true, std::memory_order_relaxed);
  return true;
}

void CNetComm::stop() { initialized_.store(false, std::memory_order_relaxed); }

void CNetComm::postNotice(int32_t notice) {
  if (hasWindow_) window_.postCommand(window_.user, channel_, notice);
}

}  // namespace brx
