/* Processing of a linked camera's stream, temperatures, fix parameters and the per-frame results of a channel. */
#ifndef BRX_PROCESSING_H
#define BRX_PROCESSING_H

#include "brx_records.h"

/* Temperatures (m°C) of the latest frame, pixel i at index i; `size` in bytes. `fix` applies the fix. */
BRX_API BRX_BOOL BRX_GetTemperatureData(uint32_t channel, int32_t* data, int32_t size, BRX_BOOL fix);
/* A fast linear approximation between the frame's minimum and maximum. */
BRX_API BRX_BOOL BRX_GetTemperatureData_Raw(uint32_t channel, int32_t* data, int32_t size, BRX_BOOL fix);
/* The fixed temperature of t; (x, y) must lie inside the frame. */
BRX_API int32_t BRX_FixTemperature(uint32_t channel, int32_t t, float emissivity, int32_t x, int32_t y);
BRX_API BRX_BOOL BRX_GetFixPara(uint32_t channel, FixPara* record);
/* Stores the record and mode, returns the atmospheric transmittance; sent to the camera when linked. */
BRX_API float BRX_SetFixPara(uint32_t channel, const FixPara* record, int32_t fixMode);
/* The raw value whose (fixed) temperature matches t; -2 without a frame, -1 for a bad channel. */
BRX_API int32_t BRX_RevisedTemp2InnerTemp(uint32_t channel, int32_t t);

/* The processed raw frame (width x height uint16), null without a frame. */
BRX_API const uint16_t* BRX_GetFilteredRaw(uint32_t channel);
/* The statistics of the latest frame; read it between BRX_LockFrame and BRX_UnLockFrame. */
BRX_API const FrameStatisticalData* BRX_GetFrameStatisticalData(uint32_t channel);
BRX_API BRX_BOOL BRX_UseTemperatureMask(uint32_t channel, BRX_BOOL on);
BRX_API BRX_BOOL BRX_IsUsingTemperatureMask(uint32_t channel);
/* Electronic zoom 1 to 4 (2x, 4x, 8x, 16x) around (centreX, centreY); other levels switch it off. */
BRX_API void BRX_SetEXLevel(uint32_t channel, int32_t level, int32_t centreX, int32_t centreY);
BRX_API int32_t BRX_GetEXLevel(uint32_t channel);

/* ---- processing of a linked camera's stream ---- */
/* dataType 2 temperature frames (4 video, 6 both). Each processed frame reaches `callback`, or without one a
 * 32-byte notice on UDP 127.0.0.1:33595. */
BRX_API BRX_BOOL BRX_StartProcessImage(uint32_t channel, const OutputPara* outputPara, NewFrameCallBack callback,
                                       int32_t dataType, uint64_t userData);
/* As BRX_StartProcessImage; frames reach the caller only as asked for by BRX_TransferPulseImage. */
BRX_API BRX_BOOL BRX_StartProcessPulseImage(uint32_t channel, const OutputPara* outputPara,
                                            NewFrameCallBack callback, int32_t dataType, uint64_t userData);
BRX_API BRX_BOOL BRX_TransferPulseImage(uint32_t channel);
BRX_API void BRX_StopProcessImage(uint32_t channel);
BRX_API BRX_BOOL BRX_IsProcessingImage(uint32_t channel);
BRX_API BRX_BOOL BRX_TriggerFFC(uint32_t channel);
/* Sends the reset word; on success the channel is freed and deleted (create it again before use). */
BRX_API BRX_BOOL BRX_ResetCamera(uint32_t channel);

#endif
