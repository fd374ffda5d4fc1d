/*
 * Sizes a channel's picture buffers and fills them from decoded I420 pictures. SetUpFrameHolder
 * must succeed first, since ConvertIntoFrameHolder takes its sizes from the holder. Both hold the
 * holder's lock throughout, so others who take it never see a half-replaced picture.
 */
#include "video/frame_holder.h"

#include <cstring>
#include <new>

#include "brx/brx_types.h"
#include "platform/last_error.h"
#include "video/i420_to_bgr24.h"

namespace brx {
namespace {

BitmapInfoHeader header24(int32_t w, int32_t h) {
  BitmapInfoHeader b{};
  b.biSize = sizeof(BitmapInfoHeader);
  b.biWidth = w;
  b.biHeight = h;
  b.biPlanes = 1;
  b.biBitCount = 24;
  return b;
}

}  // namespace

int SetUpFrameHolder(FrameHolder& holder, int32_t inWidth, int32_t inHeight, int32_t outWidth, int32_t outHeight) {
  RecursiveGuard g(holder.lock);
  // Takes the same lock again, which the recursive lock allows. Released before the checks, so a
  // refused size leaves the holder empty.
  holder.release();
  if (inWidth < 4 || inWidth % 4 || inHeight <= 0 || inHeight % 2 || outWidth != inWidth || outHeight != inHeight)
    return fail(BRX_ERR_ARGUMENT, 0);
  const size_t pixels = size_t(inWidth) * size_t(inHeight);
  try {
    // For 640 x 480 this is 921600 bytes, and 460800 for I420. Widths in multiples of 4 need no
    // row padding.
    holder.rgbFrame.assign(pixels * 3, 0);
    holder.yuvFrame.assign(pixels * 3 / 2, 0);
  } catch (const std::bad_alloc&) {
    // The first buffer may already be allocated when the second fails.
    holder.release();
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  holder.width = uint32_t(inWidth);
  holder.height = uint32_t(inHeight);
  holder.inputHeader = header24(inWidth, inHeight);
  holder.outputHeader = header24(outWidth, outHeight);
  holder.initialised = true;
  return 1;
}

int ConvertIntoFrameHolder(FrameHolder& holder, const uint8_t* i420, SampleRange range) {
  RecursiveGuard g(holder.lock);
  if (!holder.initialised || !i420) return 0;
  // Reads width * height * 3 / 2 bytes, which the caller must supply.
  std::memcpy(holder.yuvFrame.data(), i420, holder.yuvFrame.size());
  ConvertI420ToBgr24BottomUp(i420, int(holder.width), int(holder.height), holder.rgbFrame.data(), range);
  holder.yuvReady = holder.rgbReady = true;
  return 1;
}

}  // namespace brx
