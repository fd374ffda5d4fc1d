/* Output, measurement and camera-control exports: infrared-to-visible point mapping and the commands that steer
 * a linked camera (IO alarm, PTZ, lens, serial pass-through, people counters, video contrast and brightness,
 * user and irregular regions). */
#ifndef BRX_OUTPUT_H
#define BRX_OUTPUT_H

#include "brx_types.h"

/* Maps thermal pixel (x, y) into the camera's visible picture (and back) with the registration the camera
 * reported; `distance` in metres, 0 for no parallax correction. BRX_ERR_NOT_LINKED without a linked camera,
 * BRX_ERR_ARGUMENT for a null output or a negative distance, BRX_ERR_WRONG_MODE when the camera has no visible
 * picture or no usable registration. */
BRX_API BRX_BOOL BRX_ConvertIrCorr2VisCorr(uint32_t channel, int32_t x, int32_t y, float distance, int32_t* outX,
                                           int32_t* outY);
BRX_API BRX_BOOL BRX_ConvertVisCorr2IrCorr(uint32_t channel, int32_t x, int32_t y, float distance, int32_t* outX,
                                           int32_t* outY);

/* Camera control. 1 when the command went out; 0 with BRX_ERR_NOT_LINKED when the camera is not linked,
 * BRX_ERR_NOT_INITIALIZED when the channel's networking is not initialised, BRX_ERR_ARGUMENT for bad arguments. */
BRX_API BRX_BOOL BRX_SetIoAlarmState(uint32_t channel, int32_t state);
BRX_API BRX_BOOL BRX_SetPTZCmd(uint32_t channel, int32_t command, int32_t parameter);
BRX_API BRX_BOOL BRX_ExecAutoFocus(uint32_t channel);
BRX_API BRX_BOOL BRX_MoveLens(uint32_t channel, int32_t direction, int32_t amount);
BRX_API BRX_BOOL BRX_StopLensMotor(uint32_t channel);
/* 1 to 1468 bytes for the camera's serial port. */
BRX_API BRX_BOOL BRX_SetSerialCmd(uint32_t channel, const uint8_t* bytes, int32_t length);
/* Both counters are capped at 65535. */
BRX_API BRX_BOOL BRX_SetPCounter(uint32_t channel, uint32_t countIn, uint32_t countOut);
BRX_API BRX_BOOL BRX_SetVideoContrast(uint32_t channel, int32_t value);
BRX_API BRX_BOOL BRX_SetVideoBrightness(uint32_t channel, int32_t value);
/* A 388-byte user-region record: a count, then four 96-byte entries. */
BRX_API BRX_BOOL BRX_SetUserROIs(uint32_t channel, const void* record);
/* Up to 12 user-region entries of 96 bytes. */
BRX_API BRX_BOOL BRX_SetUserROIsEx(uint32_t channel, const void* entries, int32_t count);
/* Up to 12 irregular-region entries of 136 bytes; lists that do not fit one message (11 entries or more) fail
 * with BRX_ERR_SOCKET. */
BRX_API BRX_BOOL BRX_SetIrregularROIs(uint32_t channel, const void* entries, int32_t count);

#endif
