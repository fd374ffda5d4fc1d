/* Basic types, error codes and callback types of the Pyrosight camera SDK C API. */
#ifndef BRX_TYPES_H
#define BRX_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
#define BRX_EXTERN_C extern "C"
#else
#define BRX_EXTERN_C
#endif

#if defined(BRX_BUILDING_LIBRARY)
#define BRX_API BRX_EXTERN_C __attribute__((visibility("default")))
#else
#define BRX_API BRX_EXTERN_C
#endif

#ifdef __cplusplus
#define BRX_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define BRX_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Results are 1 (true) or 0 (false) unless an export names another value. */
typedef int32_t BRX_BOOL;

/* Last-error codes left on the calling thread by a failing export (BRX_GetLastError). */
#define BRX_ERR_ARGUMENT          0xE4AE0001u /* bad argument, bad channel or incomplete slot */
#define BRX_ERR_NO_MEMORY         0xE4AE0002u
#define BRX_ERR_SOCKET            0xE4AE0003u /* socket, stream, decoder or dialog failure */
#define BRX_ERR_NOT_INITIALIZED   0xE4AE0004u
#define BRX_ERR_NOT_LINKED        0xE4AE0005u
#define BRX_ERR_NO_FRAME          0xE4AE0006u
#define BRX_ERR_LINK_FAILED       0xE4AE0007u
#define BRX_ERR_TIMEOUT           0xE4AE0008u
#define BRX_ERR_FILE              0xE4AE0009u
#define BRX_ERR_BUSY              0xE4AE000Au /* busy or already done */
#define BRX_ERR_WRONG_MODE        0xE4AE000Bu
#define BRX_ERR_LOGIN_REFUSED     0xE4AE000Cu /* the camera answered and refused the login (wrong password) */
#define BRX_ERR_LOGIN_REQUIRED    0xE4AE000Du /* the camera answered that it needs a password and none was given */
#define BRX_ERR_CONTESTED         0xE4AE000Eu /* answers in the camera's name contradicted each other and the camera's
                                                own did not settle them: another host answers for it */
#define BRX_ERR_LOCAL_IP          0xE4AE0101u
#define BRX_ERR_HOST_NAME         0xE4AE0102u
#define BRX_ERR_BIND              0xE4AE0103u

/* Window notices: the second parameter of a posted command message. */
#define BRX_NOTICE_TERMINALS_CHANGED 33770
#define BRX_NOTICE_LINK_CLOSED       33769

/* Where the SDK posts its window notices. There are no window handles on this platform: the caller hands over
 * a receiver instead, and the SDK calls postCommand(user, channel, notice) from its own threads. The SDK copies
 * the record, so it need not outlive the call that gave it. */
typedef struct BRX_Window {
  void (*postCommand)(void* user, uint32_t channel, int32_t notice);
  void* user;
} BRX_Window;
typedef const BRX_Window* BRX_HWND;

/* channel, camera internal temperature (m°C), frame number, header callback value, data type (2 or 4), user */
typedef void (*NewFrameCallBack)(uint32_t channel, int32_t internalTemp, uint32_t frameNumber, uint32_t callbackValue,
                                 int32_t dataType, uint64_t user);
/* channel, tick of the last heart-beat answer, state (1 link lost, 2 link back), user */
typedef void (*ReConnectCallBack)(uint32_t channel, uint32_t lastHeartBeatTick, int32_t state, uint64_t user);
/* channel, bytes the camera received on its serial port, byte count, user */
typedef void (*SerialCallBack)(uint32_t channel, const uint8_t* data, int32_t length, uint64_t user);
/* channel, report entries, entry count, user */
typedef void (*RoiReportCallBack)(uint32_t channel, const uint8_t* entries, int32_t count, uint64_t user);

#endif
