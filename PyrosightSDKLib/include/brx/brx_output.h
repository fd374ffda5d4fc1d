/* Output, measurement and camera-control exports: infrared-to-visible point mapping and the commands that steer
 * a linked camera (IO alarm, PTZ, lens, serial pass-through, people counters, video contrast and brightness,
 * user and irregular regions). */
#ifndef BRX_OUTPUT_H
#define BRX_OUTPUT_H

#include <wchar.h>

#include "brx_records.h"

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
/* Queries answered by the camera within `timeoutMs`; BRX_ERR_TIMEOUT otherwise, the outputs then untouched. */
BRX_API BRX_BOOL BRX_QueryPTZState(uint32_t channel, int32_t query, int32_t* state, int32_t timeoutMs);
/* The first and second people counter; 1 only when both answered. */
BRX_API BRX_BOOL BRX_GetPCounter(uint32_t channel, int32_t* first, int32_t* second, int32_t timeoutMs);
/* The camera's four internal temperature values (m°C). */
BRX_API BRX_BOOL BRX_GetCameraTemperature(uint32_t channel, int32_t* record, int32_t timeoutMs);
/* Up to 12 irregular-region entries of 136 bytes; lists that do not fit one message (11 entries or more) fail
 * with BRX_ERR_SOCKET. */
BRX_API BRX_BOOL BRX_SetIrregularROIs(uint32_t channel, const void* entries, int32_t count);

/* Measurements of the channel's current frame (temperatures in m°C, positions y * width + x). Without a frame:
 * BRX_ERR_NOT_LINKED (the rectangle: BRX_ERR_NO_FRAME); positions outside the frame and empty or degenerate
 * shapes: BRX_ERR_ARGUMENT, the record untouched. */
/* The mean of a 1, 3, 5 or (any other size) 7 pixel square; 0x80000000 for a bad channel, 0x80000001 without a
 * frame or outside it. */
BRX_API int32_t BRX_GetTemperatureProbe(uint32_t channel, uint32_t x, uint32_t y, int32_t size);
BRX_API BRX_BOOL BRX_GetRectTemperatureInfo(uint32_t channel, uint32_t left, uint32_t top, uint32_t right,
                                            uint32_t bottom, TemperatureInfo* info);
BRX_API BRX_BOOL BRX_GetEllipseTemperatureInfo(uint32_t channel, uint32_t left, uint32_t top, uint32_t right,
                                               uint32_t bottom, TemperatureInfo* info);
BRX_API BRX_BOOL BRX_GetLineTemperatureInfo2(uint32_t channel, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                             TemperatureInfo* info);
/* The profile along the line into `profile` (size in bytes, at least 4); returns the samples written. */
BRX_API int32_t BRX_GetLineTemperatureInfo(uint32_t channel, int32_t* profile, int32_t size, TemperatureInfo* info,
                                           uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
BRX_API BRX_BOOL BRX_GetRgnTemperatureInfo(uint32_t channel, const uint32_t* positions, int32_t count,
                                           TemperatureInfo* info);

/* Contrast mapping and palette. Setters re-render a held frame at once when no camera is linked. */
BRX_API void BRX_SetColorPalette(uint32_t channel, int32_t palette); /* outside 0..11 selects 0 */
/* Needs lowTemp < highTemp and (lowGrey & 255) < (highGrey & 255), else BRX_ERR_ARGUMENT and nothing changes. */
BRX_API BRX_BOOL BRX_SetFixedEnlargePara(uint32_t channel, int32_t lowTemp, int32_t highTemp, int32_t lowGrey,
                                         int32_t highGrey);
BRX_API BRX_BOOL BRX_SetSubsectionEnlargePara(uint32_t channel, int32_t lowTemp, int32_t highTemp, int32_t lowGrey,
                                              int32_t highGrey);
BRX_API void BRX_SetAutoEnlargePara(uint32_t channel, int32_t minSpan, int32_t brightness, int32_t contrast);
BRX_API void BRX_SetIsothermalParaEx(uint32_t channel, int32_t low, int32_t high, int32_t red, int32_t green,
                                     int32_t blue);
BRX_API void BRX_SetIsothermalPara(uint32_t channel, int32_t low, int32_t high);
BRX_API void BRX_SetDetailEnhancement(uint32_t channel, int32_t level, int32_t algorithm);
/* Grey level 0..255 of a temperature, 256 above the mapped range; -1 bad channel, -2 without a frame. */
BRX_API int32_t BRX_RevisedTemp2Gray(uint32_t channel, int32_t temperature);
/* 256 temperatures, one per grey level (size in bytes, at least 1024); 0 without a frame. */
BRX_API BRX_BOOL BRX_GetApproximateGray2TemperatureLUT(uint32_t channel, int32_t* values, int32_t size);

/* Pictures: the output picture and the colour bar as 8-bit pixels with their 1064-byte BITMAPINFO. Pointers stay
 * valid until processing stops; read them under BRX_LockFrame. BRX_ERR_NO_FRAME without a frame. */
BRX_API BRX_BOOL BRX_GetOutputBMPdata(uint32_t channel, const uint8_t** pixels, const void** bitmapInfo);
BRX_API BRX_BOOL BRX_GetOutputBMPdata_copy(uint32_t channel, void* buffer, int32_t length);
/* Three bytes per pixel: blue, green, red when `order` is non-zero, else red, green, blue. */
BRX_API BRX_BOOL BRX_GetOutputBMPdataRGB24(uint32_t channel, void* buffer, int32_t length, int32_t order);
BRX_API BRX_BOOL BRX_GetOutputColorBardata(uint32_t channel, const uint8_t** pixels, const void** bitmapInfo);
BRX_API BRX_BOOL BRX_GetOutputColorBardata_copy(uint32_t channel, void* buffer, int32_t length);
/* Picture 0 (FPA picture), 1 (output picture) or 2 (colour bar) as a BMP file; a failed write leaves no partial
 * file. An empty path would need a save dialog: BRX_ERR_SOCKET. A channel holding a decoded video picture
 * writes that picture instead (24-bit BMP; `picture` unused); an empty path then asks the save dialog of
 * brx_dialog.h, and a cancel returns 0 without an error code. */
BRX_API BRX_BOOL BRX_SaveBMP(uint32_t channel, int32_t picture, const wchar_t* path);

/* The enhanced region of the camera's contrast mapping and its strength; needs a linked camera. */
BRX_API void BRX_SetEnhancedROI(uint32_t channel, int32_t strength, uint32_t left, uint32_t top, uint32_t right,
                                uint32_t bottom);
/* Whole-pixel shift of the current frame against the reference image file at `path`; both 0 when no reliable
 * shift is found. BRX_ERR_NO_FRAME, BRX_ERR_FILE for a missing or mismatched reference. */
BRX_API BRX_BOOL BRX_GetCurrentOffset(uint32_t channel, const wchar_t* path, int32_t* dx, int32_t* dy);

/* Third argument of BRX_EstimateUnderArmTempFromForeheadRect that selects forehead-temperature mode. */
#define BRX_UNDERARM_FOREHEAD_MODE 0x7F3A1D5Eu
/* Rectangle mode: (channel, left, top, right, bottom) of the forehead. Forehead-temperature mode: (channel,
 * forehead m°C, BRX_UNDERARM_FOREHEAD_MODE, low and high 32 bits of an int32_t* ambient reference or 0, 0); a
 * valid channel writes its reference there, a bad one reads it. Results in m°C; 0 bad channel in rectangle mode,
 * -1 rectangle outside the frame, -2/-3 camera measurement failed, -5 no frame and no camera. */
BRX_API int32_t BRX_EstimateUnderArmTempFromForeheadRect(uint32_t channel, int32_t left, int32_t top, int32_t right,
                                                          int32_t bottom);

#endif
