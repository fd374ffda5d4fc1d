/* Temperature files and local recordings of a channel: DDT images (and their 12-bit JPEG compression, also in the
 * background), BXT pictures, BXS stream recording and playback, FIR files, AVI recording, and the commands that
 * make a camera store pictures and recordings on its own memory card.
 *
 * Paths are wide strings. An empty or null path asks the host's save dialog (brx_dialog.h); without a hook, or
 * when the user cancels, the export fails as a cancelled dialog (BRX_ERR_SOCKET). Every file written goes to a temporary name first and is renamed into place only when
 * complete; a failed save leaves no partial file. Readers bound every size and offset by the file itself and
 * refuse truncated or corrupt files. */
#ifndef BRX_FILES_H
#define BRX_FILES_H

#include <wchar.h>

#include "brx_records.h"

/* ---- DDT images: an 884-byte header and width x height raw values ---- */
/* The current frame as a DDT file. BRX_ERR_NO_FRAME without a frame, BRX_ERR_FILE when it cannot be written. */
BRX_API BRX_BOOL BRX_SaveDDT(uint32_t channel, const wchar_t* path);
/* The current frame into `buffer` (size >= width * height * 2 + 1036); returns the bytes written
 * (width * height * 2 + 884) or 0. */
BRX_API int32_t BRX_SaveDDT2Buffer(uint32_t channel, void* buffer, int32_t size);
/* Loads a DDT file (bare, or the DDT section of a snapshot container) into a channel without a link. When the
 * image's size differs from outputPara's FPA size the record is rewritten to {w, h, w, h, 16, h}. The callback
 * (may be null) is called once on this thread as for a new frame. */
BRX_API BRX_BOOL BRX_LoadDDT(uint32_t channel, OutputPara* outputPara, const wchar_t* path,
                             NewFrameCallBack callback, uint64_t userData);
BRX_API BRX_BOOL BRX_LoadBufferedDDT(uint32_t channel, OutputPara* outputPara, const void* buffer, int32_t size,
                                     NewFrameCallBack callback, uint64_t userData);
/* The pixel block as a 12-bit grey JPEG (quality clamped to 50..100); returns header + stream bytes, or 0
 * (BRX_ERR_NO_MEMORY when the stream does not fit). Buffers only; any thread. */
BRX_API int32_t BRX_CompressDDT(void* dst, int32_t dstSize, const void* src, int32_t srcSize, int32_t quality);
/* Restores an uncompressed image; returns width * height * 2 + 884, or 0. */
BRX_API int32_t BRX_DeCompressDDT(void* dst, int32_t dstSize, const void* src, int32_t srcSize);
/* Reserved: converts nothing. -101 (BRX_ERR_WRONG_MODE) for mode BRX_UNDERARM_FOREHEAD_MODE with both pointers,
 * else -100 (BRX_ERR_ARGUMENT). */
BRX_API int32_t BRX_ConvertFA2MDT(uint32_t mode, const void* source, void* destination);

/* ---- background compression of a linked channel's frames ---- */
/* channel, compressed DDT image (valid during the call only), its size, the grab's tag */
typedef void (*AsyncCompressCallBack)(uint32_t channel, const void* image, int32_t size, void* tag);
/* A callback starts the channel's compressor (linked channel; BRX_ERR_BUSY when one runs); null stops it. The
 * callback runs on the compressor's delivery thread, in grab order; it must not stop the compressor. */
BRX_API BRX_BOOL BRX_SetAsyncCompressCallBack(uint32_t channel, AsyncCompressCallBack callback, int32_t quality);
/* Queues the current frame; 0 when no slot frees within 50 ms or there is no frame (BRX_ERR_WRONG_MODE without a
 * started compressor). */
BRX_API BRX_BOOL BRX_GrabAndAsyncCompressDDT(uint32_t channel, void* tag);

/* ---- BXT: a BMP of the pseudo-colour picture with the frame's temperatures appended ---- */
BRX_API BRX_BOOL BRX_SaveBXT(uint32_t channel, const wchar_t* path);

/* ---- BXS: the raw temperature stream ---- */
/* Records every divider-th temperature frame (0 counts as 1) of a processing channel. */
BRX_API BRX_BOOL BRX_LocalStorageBxsRecord(uint32_t channel, const wchar_t* path, int32_t divider);
/* Opens a file for playback in an idle channel; returns its frame count or 0. Frames are delivered one per
 * BRX_LocalStorageBxsPopFrame or BRX_LocalStorageBxsSeekFrame, paced by the recorded rate, on the player's
 * thread through the callback. */
BRX_API int32_t BRX_LocalStorageBxsPlay(uint32_t channel, const wchar_t* path, NewFrameCallBack callback,
                                        uint64_t userData);
BRX_API BRX_BOOL BRX_LocalStorageBxsSeekFrame(uint32_t channel, int32_t frame);
BRX_API BRX_BOOL BRX_LocalStorageBxsPopFrame(uint32_t channel);
/* Stops playback or recording; must not be called from the playback's own callback. */
BRX_API void BRX_LocalStorageBxsStop(uint32_t channel);

/* ---- FIR: temperatures in hundredths of a degree ---- */
BRX_API BRX_BOOL BRX_SaveFIR(uint32_t channel, const wchar_t* path);
BRX_API BRX_BOOL BRX_LoadFIR(uint32_t channel, OutputPara* outputPara, const wchar_t* path,
                             NewFrameCallBack callback, uint64_t userData);

/* ---- AVI recording of what a processing channel shows (uncompressed 24-bit frames; files past 1 GiB continue
 * as OpenDML segments) ---- */
BRX_API BRX_BOOL BRX_LocalStorageAviStart(uint32_t channel, const wchar_t* path, int32_t divider);
BRX_API void BRX_LocalStorageAviStop(uint32_t channel);

/* ---- the camera's memory card: one command each; 1 when sent. BRX_ERR_NOT_LINKED without a link ---- */
BRX_API BRX_BOOL BRX_SDStorageBXT(uint32_t channel);
BRX_API BRX_BOOL BRX_SDStorageBMP(uint32_t channel);
BRX_API BRX_BOOL BRX_SDStorageBXSStart(uint32_t channel);
BRX_API BRX_BOOL BRX_SDStorageBXSStop(uint32_t channel);
BRX_API BRX_BOOL BRX_SDStorageAviStart(uint32_t channel);
BRX_API BRX_BOOL BRX_SDStorageAviStop(uint32_t channel);
/* type 0 BMP, 2 the 0x5BB5B5B1 command, 4 BXT, 5 video start/stop by flag, 6 stream start/stop by flag; any other
 * type is sent as the generic storage command with the type. */
BRX_API BRX_BOOL BRX_SDCardStorage(uint32_t channel, int32_t type, int32_t flag);

#endif
