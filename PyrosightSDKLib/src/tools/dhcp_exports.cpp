// DHCP server exports over the process-wide server.
#include "brx/brx_tools.h"
#include "platform/last_error.h"
#include "tools/adapter.h"
#include "tools/dhcp_server.h"

using namespace brx;

BRX_API BRX_BOOL BRX_IsUsingStaticIp(void) {
  Adapter a;
  uint32_t error = 0;
  // Zero is also the plain answer no; only a failed adapter search goes through fail().
  if (!findAdapter(a, error)) return fail(error, 0);
  return a.ethernet && a.staticAddress ? 1 : 0;
}

// start() stops a running server first, so a second call that fails leaves none running.
BRX_API BRX_BOOL BRX_StartDHCPServer(BRX_HWND window) { return processDhcp().start(window) ? 1 : 0; }
BRX_API void BRX_StopDHCPServer(void) { processDhcp().stop(); }
BRX_API BRX_BOOL BRX_IsDHCPServerRunning(void) { return processDhcp().running() ? 1 : 0; }
