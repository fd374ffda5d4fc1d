// IP configuration exports over the process-wide tool.
#include "brx/brx_tools.h"
#include "platform/last_error.h"
#include "tools/ip_cfg.h"

using namespace brx;

BRX_API int32_t BRX_IpCfg_EnumCamera(void) { return processIpCfg().enumerate(); }

BRX_API int32_t BRX_IpCfg_GetTerminalList(void* buffer, int32_t size) {
  return processIpCfg().terminalList(buffer, size);
}

BRX_API BRX_BOOL BRX_IpCfg_SetIp(const IpCfgTerminal* record) {
  CIpCfg& tool = processIpCfg();
  // The null test has to come before setIp, which takes the record by reference.
  if (!record || !tool.hasSocket()) return fail(BRX_ERR_ARGUMENT, 0);
  // A setIp failure comes back as 0 with no error code set here.
  return tool.setIp(*record) ? 1 : 0;
}
