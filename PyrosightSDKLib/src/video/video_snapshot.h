// The BMP snapshot of a channel's decoded video picture: 14-byte file header, the picture's 40-byte
// BITMAPINFOHEADER and its 24-bit bottom-up pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "brx/brx_types.h"
#include "video/frame_holder.h"

namespace brx {

// Copies the picture under the holder's lock: false with BRX_ERR_NO_FRAME when none is there,
// BRX_ERR_NO_MEMORY when the copy cannot be made.
bool copyVideoPicture(FrameHolder& holder, std::vector<uint8_t>& pixels, BitmapInfoHeader& header);
// Writes the snapshot file (through a temporary file renamed into place); false on any failure.
bool saveVideoSnapshot(const std::string& path, const BitmapInfoHeader& header, const std::vector<uint8_t>& pixels);

bool videoPictureReady(FrameHolder& holder);
// The snapshot export's video path: an empty path asks the save dialog (a cancel gives 0 without an error
// code); BRX_ERR_NO_FRAME, BRX_ERR_NO_MEMORY or BRX_ERR_FILE otherwise. 1 when written.
BRX_BOOL saveVideoSnapshotOf(FrameHolder& holder, const wchar_t* path);

}  // namespace brx
