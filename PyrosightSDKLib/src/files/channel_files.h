// What the file formats share on the channel side: the display and fix values in their 60-byte file layout, the
// output parameters of a file load, the processing set-up of a loaded frame, and the current frame as a DDT
// image (also the capture of the background compressor).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "brx/brx_records.h"
#include "channel/channel_table.h"
#include "dialog/save_dialog.h"

namespace brx {

// 60 bytes: palette, 0, emissivity, ambient, atmospheric and window transmittance, distance, fixed-mapping flag,
// its two temperatures and grey levels, smallest span, brightness and contrast of the automatic mapping.
void writeDisplayValues(ChannelSlot& s, uint8_t* out);  // the channel's current values; caller holds the lock
// The eight contrast-mapping values of that layout (flag, two temperatures, two greys, span, brightness,
// contrast) as 32 bytes; BXS headers carry them too.
void writeMappingValues(const ContrastSettings& c, uint8_t* out);
// Restores them (FixPara fields 3..8 go back to 0.4, 20, 0, 0, 0, 0) and rebuilds the palette.
void applyDisplayValues(ChannelSlot& s, const uint8_t* in);

// The argument rules a loader applies to the caller's output parameters.
bool loadOutputParaValid(const OutputPara* p);
// Rewrites the record to {w, h, w, h, 16, h} when its FPA size differs from w x h.
void fitOutputPara(OutputPara& p, uint32_t w, uint32_t h);
ProcessingSetup setupOf(const OutputPara& p);
// CamInfo of a frame loaded from a file: cleared, then the FPA and video sizes of `para`, rates 1 and the
// given identity (names cut to the given lengths).
void setLoadedCamInfo(ChannelSlot& s, const OutputPara& para, uint32_t typeWord, uint32_t subType,
                      const char* name, size_t nameMax, const char* typeName, size_t typeNameMax);
// Processing switches of a loaded frame: gain and offset correction and the quantile floor on, the camera's
// noise threshold cleared.
void prepareLoadedProcessing(CFunctions& f);

// The current frame as an uncompressed DDT image into out (capacity checked by the caller against
// ddt::imageBytes). Returns the bytes written, or 0 with BRX_ERR_NO_FRAME.
size_t captureDdt(ChannelSlot& s, uint8_t* out, size_t capacity);

// The camera's 32-byte status block for a file header: asked of the linked or listened camera with a 500 ms
// time-out; all zeros when none comes. A file save goes on either way, so the thread's last error is kept.
void cameraStatusBlock(ChannelSlot& s, uint8_t (&out)[32]);

// The path of a save: a given path as it is; empty or null asks the host's save dialog, and fails as a
// cancelled dialog (BRX_ERR_SOCKET) without a hook or a choice.
bool savePath(const wchar_t* path, std::string& out, SaveKind kind);

// Loads an uncompressed DDT image into the channel (every step of a buffered load).
int loadDdtImage(uint32_t channel, OutputPara* para, const uint8_t* image, size_t size, NewFrameCallBack cb,
                 uint64_t user);

// Stops and drops the channel's background compressor, if any: the pointer is taken under the slot's guard,
// the threads are joined outside it.
void stopCompressor(ChannelSlot& s);

}  // namespace brx
