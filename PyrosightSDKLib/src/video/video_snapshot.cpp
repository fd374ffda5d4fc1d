/*
 * Saves a channel's decoded picture as a bitmap file. The picture is first copied under the
 * holder's lock, and the path, the save dialog and the file are dealt with on that copy, so slow
 * steps do not hold the lock.
 */
#include "video/video_snapshot.h"

#include <new>

#include "brx/brx_types.h"
#include "dialog/save_dialog.h"
#include "platform/atomic_file.h"
#include "platform/last_error.h"
#include "platform/le_bytes.h"
#include "platform/wide_path.h"

namespace brx {

bool copyVideoPicture(FrameHolder& holder, std::vector<uint8_t>& pixels, BitmapInfoHeader& header) {
  RecursiveGuard g(holder.lock);
  if (!holder.rgbReady) return fail(BRX_ERR_NO_FRAME, false);
  try {
    pixels.assign(holder.rgbFrame.begin(), holder.rgbFrame.end());
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, false);
  }
  header = holder.outputHeader;
  return true;
}

bool saveVideoSnapshot(const std::string& path, const BitmapInfoHeader& header, const std::vector<uint8_t>& pixels) {
  constexpr uint32_t kOffset = 14 + sizeof(BitmapInfoHeader);
  // The file size field has 32 bits and must hold the pixels plus the 54 bytes of headers.
  if (path.empty() || pixels.size() > 0xFFFFFFFFu - kOffset) return false;
  uint8_t head[14] = {'B', 'M'};
  putAt<uint32_t>(head, 2, uint32_t(pixels.size()) + kOffset);
  putAt<uint32_t>(head, 10, kOffset);
  AtomicFile f;
  // The chain stops at the first failure, so commit runs only after every write succeeded.
  return f.open(path) && f.write(head, sizeof head) && f.write(&header, sizeof header) &&
         f.write(pixels.data(), pixels.size()) && f.commit();
}

bool videoPictureReady(FrameHolder& holder) {
  RecursiveGuard g(holder.lock);
  return holder.rgbReady;
}

BRX_BOOL saveVideoSnapshotOf(FrameHolder& holder, const wchar_t* path) {
  std::vector<uint8_t> pixels;
  BitmapInfoHeader header;
  // Copied before the dialog opens, so the file shows the picture as it was at the call.
  if (!copyVideoPicture(holder, pixels, header)) return 0;
  std::string file = utf8FromWide(path);
  // A cancelled dialog is no failure of the snapshot: 0 without an error code.
  if (file.empty() && !askSavePath(SaveKind::VideoSnapshot, file)) return 0;
  if (!saveVideoSnapshot(file, header, pixels)) return fail(BRX_ERR_FILE, 0);
  return 1;
}

}  // namespace brx
