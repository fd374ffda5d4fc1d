/* H.264 video: decode-only channels fed unit by unit, and the converted picture of a channel. */
#ifndef BRX_VIDEO_H
#define BRX_VIDEO_H

#include <wchar.h>

#include "brx_records.h"

/* Makes `channel` a decode-only video channel of the output size of `outputPara` (width a non-zero multiple of 4,
 * height even and non-zero); no camera link needed. BRX_ERR_ARGUMENT for bad arguments, BRX_ERR_SOCKET when
 * processing already runs or the picture cannot be set up, BRX_ERR_NO_MEMORY. */
BRX_API BRX_BOOL BRX_StartDecodeVideo(uint32_t channel, const OutputPara* outputPara, NewFrameCallBack callback,
                                      uint64_t userData);
/* Decodes one H.264 unit (Annex B). 1 when the unit was taken (a picture of the channel's size is converted and
 * the callback called with data type 4); 0 without an error code when the decoder skipped or failed it.
 * Channels above 32 have no decoder (BRX_ERR_SOCKET). */
BRX_API BRX_BOOL BRX_DecodeVideoFrame(uint32_t channel, const uint8_t* unit, int32_t length);
/* The converted 24-bit bottom-up picture and its 40-byte BITMAPINFOHEADER, valid until processing stops; read
 * them between BRX_LockFrame and BRX_UnLockFrame. BRX_ERR_NO_FRAME before the first picture. */
BRX_API BRX_BOOL BRX_GetOutputVideoData(uint32_t channel, const uint8_t** pixels, const void** header);
/* Copies the 40-byte header, then the pixels; `length` must hold both (BRX_ERR_ARGUMENT). */
BRX_API BRX_BOOL BRX_GetOutputVideoData_copy(uint32_t channel, uint8_t* buffer, int32_t length);
/* The I420 copy of the latest picture (Y, U, V planes), null with BRX_ERR_NO_FRAME before the first one. */
BRX_API const uint8_t* BRX_GetOutputVideoYV12(uint32_t channel);

/* The latest sequence parameter set, picture parameter set or picture data (each with its start code) of the
 * channel's live H.264 stream: copies min(kept, length) bytes and returns that count. BRX_ERR_NO_FRAME before
 * the first converted picture or when the stream carries no video; BRX_ERR_ARGUMENT for a null buffer. */
BRX_API int32_t BRX_GetVideoSPS(uint32_t channel, uint8_t* buffer, int32_t length);
BRX_API int32_t BRX_GetVideoPPS(uint32_t channel, uint8_t* buffer, int32_t length);
BRX_API int32_t BRX_GetVideoVCL(uint32_t channel, uint8_t* buffer, int32_t length);
/* Captures nothing (the cameras take no picture on request): 0 with the last error 0 for a linked camera and a
 * path; BRX_ERR_NOT_LINKED or BRX_ERR_ARGUMENT otherwise. */
BRX_API BRX_BOOL BRX_CaptureVisibleJpeg(uint32_t channel, const wchar_t* path);

#endif
