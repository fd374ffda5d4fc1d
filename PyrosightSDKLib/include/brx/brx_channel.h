/* Channel slots, networking start and stop, the frame lock and the callback setters. */
#ifndef BRX_CHANNEL_H
#define BRX_CHANNEL_H

#include "brx_types.h"

#define BRX_CHANNEL_COUNT 129 /* channels 0 to 128; channel 0 serves the process-wide queries */

/* The calling thread's last-error code, in place of the platform's per-thread value. */
BRX_API uint32_t BRX_GetLastError(void);
BRX_API void BRX_SetLastError(uint32_t code);

/* The environment variable that names the folder of the address files "bindip.txt" (the one local address to
 * bind to) and "enumip.txt" (extra enumeration targets), read by BRX_NewChannel. Unset or empty: the files are
 * read beside the running program's executable. */
#define BRX_CONFIG_DIR_VARIABLE "BRX_CONFIG_DIR"

BRX_API BRX_BOOL BRX_NewChannel(uint32_t channel);
/* BRX_DelChannel and BRX_Free may run on another thread while a call of the channel waits for its camera (a link:
 * BRX_LinkCamera, BRX_LinkCameraEx, BRX_ListenTo; a record read: BRX_ReadCameraRegContent, ...2): they cut its
 * waits short, return once it has left (a few milliseconds) and have joined every thread of the channel by then;
 * the call fails (a link with BRX_ERR_LINK_FAILED, linked to nothing). Such a call that starts during the teardown
 * fails with BRX_ERR_BUSY, and one that starts after BRX_Free finds the channel not initialised (a BRX_Free before
 * BRX_Initialize is undone by it). Beside BRX_Free, the channel's state queries (BRX_IsInitialized, BRX_IsLinked,
 * BRX_GetCamInfo) may run too; no other export of the channel may run meanwhile. */
BRX_API void BRX_DelChannel(uint32_t channel);
BRX_API BRX_BOOL BRX_IsChannelAvailable(uint32_t channel);
BRX_API BRX_BOOL BRX_IsInitialized(uint32_t channel);
BRX_API BRX_BOOL BRX_Initialize(uint32_t channel, BRX_HWND window);
BRX_API void BRX_Free(uint32_t channel);

/* Takes the channel's frame-holder lock, then its processing lock; both recursive. */
BRX_API void BRX_LockFrame(uint32_t channel);
BRX_API void BRX_UnLockFrame(uint32_t channel);

BRX_API BRX_BOOL BRX_SetReConnectCallBack(uint32_t channel, ReConnectCallBack callback, uint64_t user);
BRX_API BRX_BOOL BRX_SetSerialCallBack(uint32_t channel, SerialCallBack callback, uint64_t user);
BRX_API BRX_BOOL BRX_SetROIReportCallBack(uint32_t channel, RoiReportCallBack callback, uint64_t user);
BRX_API BRX_BOOL BRX_SetIrregularROIReportCallBack(uint32_t channel, RoiReportCallBack callback, uint64_t user);
BRX_API BRX_BOOL BRX_SetIrregularROIReportExCallBack(uint32_t channel, RoiReportCallBack callback, uint64_t user);

/* Process-wide switch read by every channel's heart beat; on at load. */
BRX_API void BRX_EnableAutoReConnect(BRX_BOOL on);

#endif
