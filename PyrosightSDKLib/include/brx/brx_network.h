/* Process-wide network queries (through channel 0), enumeration, and the camera's register blocks. */
#ifndef BRX_NETWORK_H
#define BRX_NETWORK_H

#include "brx_records.h"
#include "brx_types.h"

/* The address channel 0 counts as its own (network byte order); 0 with BRX_ERR_ARGUMENT without channel 0. */
BRX_API uint32_t BRX_GetLocalIp(void);
/* 1 when the host's first IPv4 address answers an ICMP echo; 0 for loopback or an unreadable host name. */
BRX_API BRX_BOOL BRX_IsLanConnected(void);
/* One enumeration round through channel 0: ages the list (posting 33770 when a camera leaves) and asks. */
BRX_API BRX_BOOL BRX_EnumCameras(void);
/* Copies min(60 x count, size) bytes of TerminalInfo records and returns the count. */
BRX_API int32_t BRX_GetTerminalList(void* buffer, uint32_t size);
/* Asks the camera at `address` for its multicast state and the controller's address. */
BRX_API BRX_BOOL BRX_GetMulticastState(uint32_t address, uint32_t* state, uint32_t* controller, uint32_t timeoutMs);

/* The camera's register blocks. Reads wait up to timeoutMs, less when the channel is freed meanwhile (see
 * BRX_DelChannel); writes are sent without an answer. */
BRX_API BRX_BOOL BRX_ReadCameraRegContent(uint32_t channel, RegContent* record, uint32_t timeoutMs, int32_t alternate);
BRX_API BRX_BOOL BRX_SetCameraRegContent(uint32_t channel, const RegContent* record);
BRX_API BRX_BOOL BRX_ReadCameraRegContent2(uint32_t channel, RegContent2* buffer, uint32_t timeoutMs);
BRX_API BRX_BOOL BRX_SetCameraRegContent2(uint32_t channel, const RegContent2* record);

#endif
