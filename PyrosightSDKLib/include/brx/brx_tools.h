/* Process-wide network tools without a link: the IP configuration of cameras on the local network and a small
 * DHCP server for camera networks without one. */
#ifndef BRX_TOOLS_H
#define BRX_TOOLS_H

#include "brx_records.h"

/* Broadcasts the enumeration request; answers collect in a table of up to 256 cameras (by MAC address). */
BRX_API int32_t BRX_IpCfg_EnumCamera(void);
/* Copies the present entries (124 bytes each, at most `size` bytes) and returns how many are present. */
BRX_API int32_t BRX_IpCfg_GetTerminalList(void* buffer, int32_t size);
/* Broadcasts the camera's record with new values; 1 when all 128 bytes went out. Sent only by this call. */
BRX_API BRX_BOOL BRX_IpCfg_SetIp(const IpCfgTerminal* record);

/* DHCP server for the /24 network of the adapter of the computer's first address, bound to that adapter alone.
 * Every lease change reaches the window as postCommand(user, entry index + (kind << 24), BRX_NOTICE_DHCP) on the
 * server's thread: kind 1 offered, 3 bound, 4 declined, 7 released. */
#define BRX_NOTICE_DHCP 33771
/* 1 when the adapter of the computer's first address is Ethernet with a static address. */
BRX_API BRX_BOOL BRX_IsUsingStaticIp(void);
BRX_API BRX_BOOL BRX_StartDHCPServer(BRX_HWND window);
BRX_API void BRX_StopDHCPServer(void);
BRX_API BRX_BOOL BRX_IsDHCPServerRunning(void);

#endif
