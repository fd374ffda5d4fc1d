/* Status codes shared by every library and plug-in of the video-analysis SDK. */
#ifndef QUORVEX_STATUS_H
#define QUORVEX_STATUS_H

#include <stdint.h>

#define QUORVEX_OK 0
#define QUORVEX_E_INVALID_ARG (-1)
#define QUORVEX_E_HANDLE (-2)
#define QUORVEX_E_OUT_OF_MEMORY (-3)
#define QUORVEX_E_FAIL (-4)
#define QUORVEX_E_NOT_FOUND (-5)
#define QUORVEX_E_PIXEL_FORMAT (-6)
#define QUORVEX_E_FILE_NOT_FOUND (-7)
#define QUORVEX_E_MALFORMED_FILE (-8)
#define QUORVEX_E_UNZIP (-25)
#define QUORVEX_E_SUB_MODEL (-26)
#define QUORVEX_E_UNRECOGNIZED_FILE (-31)
#define QUORVEX_E_UNSUPPORTED (-1000)
/* Dispatch status for a missing handle, plug-in or operation (0x84b10003 as a signed 32-bit result). */
#define QUORVEX_E_NO_OPERATION ((int32_t)0x84b10003u)
/* Internal to the loader: a plug-in of that name is already registered. */
#define QUORVEX_E_PLUGIN_EXISTS (-39)

#endif
