// Decode-only video channels and the converted picture of a channel.
#include <cstring>
#include <new>

#include "brx/brx_video.h"
#include "channel/channel_table.h"
#include "delivery/frame_delivery.h"
#include "platform/last_error.h"
#include "stream/stream_control.h"
#include "video/frame_holder.h"
#include "video/h264_decoder_pool.h"
#include "video/video_units.h"

using namespace brx;

namespace {
constexpr size_t kVideoFrameExtra = 152;
}

// Prepares a channel for units the caller supplies itself: fills in the camera information from
// the requested size, allocates the decode buffer, sets up the frame holder and only then marks
// the channel as processing.
BRX_API BRX_BOOL BRX_StartDecodeVideo(uint32_t channel, const OutputPara* outputPara, NewFrameCallBack callback,
                                      uint64_t userData) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!outputPara || !callback) return fail(BRX_ERR_ARGUMENT, 0);
  const int32_t w = outputPara->imageWidth, h = outputPara->imageHeight;
  // With a width divisible by 4, a 24-bit row of w x 3 bytes is already aligned to 4 bytes, as
  // bitmaps require, and needs no padding.
  if (w <= 0 || w % 4 || h <= 0) return fail(BRX_ERR_ARGUMENT, 0);
  // Held until return, so that two starts under this lock cannot both find the channel idle.
  RecursiveGuard control(s->processingControl);
  if (s->processing.load()) return fail(BRX_ERR_SOCKET, 0);
  s->camInfo.typeWord = 0;
  s->camInfo.subType = 3;
  s->camInfo.frameRate = s->camInfo.outputFrameRate = 25;
  s->camInfo.fpaWidth = s->camInfo.videoWidth = uint32_t(w);
  s->camInfo.fpaHeight = s->camInfo.videoHeight = uint32_t(h);
  s->userData.store(userData);
  s->dataType.store(kDataVideo);
  s->outputPara = *outputPara;
  try {
    // One I420 picture takes w x h x 3 / 2 bytes: 640 x 480 needs 460800, plus the extra 152. The
    // swap replaces the old buffer only after the new one has been allocated.
    std::vector<uint8_t>(size_t(w) * size_t(h) * 3 / 2 + kVideoFrameExtra, 0).swap(s->frameBuffer);
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  if (!SetUpFrameHolder(*s->frameHolder, w, h, w, h)) {
    std::vector<uint8_t>().swap(s->frameBuffer);
    return fail(BRX_ERR_SOCKET, 0);
  }
  s->newFrameCallBack.store(callback);
  s->pulseMode.store(0);
  s->pulseRequested.store(0);
  s->pulseDelivered.store(0);
  // Set last, because BRX_DecodeVideoFrame tests this flag before it uses the buffer, the holder
  // and the callback.
  s->processing.store(1);
  return 1;
}

// Decodes one unit in the caller's thread and runs the callback before returning. A result of 1
// means the unit was decoded, not that a new picture was delivered.
BRX_API BRX_BOOL BRX_DecodeVideoFrame(uint32_t channel, const uint8_t* unit, int32_t length) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!unit || length <= 3) return fail(BRX_ERR_ARGUMENT, 0);
  if (!s->processing.load() || s->dataType.load() != kDataVideo || s->netComm->receivingStream() ||
      s->frameBuffer.empty())
    return fail(BRX_ERR_SOCKET, 0);
  // The decoder is opened by the first unit and stays open for the later ones; a failed open
  // leaves the flag at 0, so the next unit tries again.
  if (!s->videoDecoderOpen.load()) {
    if (OpenVideoDecoder(int(channel)) != kVideoOk) return fail(BRX_ERR_SOCKET, 0);
    s->videoDecoderOpen.store(1);
  }
  int w = 0, h = 0;
  if (DecodeVideoUnit(int(channel), unit, size_t(length), s->frameBuffer.data(), s->frameBuffer.size(), &w, &h) !=
      kVideoOk)
    return 0;
  // The holder was set up for the size given at the start, so a picture of another size is dropped
  // before conversion.
  if (uint32_t(w) != s->camInfo.videoWidth || uint32_t(h) != s->camInfo.videoHeight) return 1;
  if (!ConvertIntoFrameHolder(*s->frameHolder, s->frameBuffer.data(), VideoSampleRange(int(channel)))) return 1;
  writeAviVideoFrame(*s);
  // Loaded once into a local, so the null test and the call see the same pointer.
  if (NewFrameCallBack cb = s->newFrameCallBack.load()) cb(channel, 0, 0, 0, kDataVideo, s->userData.load());
  return 1;
}

// Hands out pointers into the holder itself. The lock taken here ends with the call and does not
// protect later reads through them.
BRX_API BRX_BOOL BRX_GetOutputVideoData(uint32_t channel, const uint8_t** pixels, const void** header) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!pixels || !header) return fail(BRX_ERR_ARGUMENT, 0);
  FrameHolder& f = *s->frameHolder;
  RecursiveGuard g(f.lock);
  if (!f.rgbReady) return fail(BRX_ERR_NO_FRAME, 0);
  *pixels = f.rgbFrame.data();
  *header = &f.outputHeader;
  return 1;
}

BRX_API BRX_BOOL BRX_GetOutputVideoData_copy(uint32_t channel, uint8_t* buffer, int32_t length) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  FrameHolder& f = *s->frameHolder;
  RecursiveGuard g(f.lock);
  if (!f.rgbReady) return fail(BRX_ERR_NO_FRAME, 0);
  const BitmapInfoHeader& b = f.outputHeader;
  // Computed in 64 bits to avoid overflow; a negative biHeight, the mark of a top-down bitmap, is
  // turned into a positive count. At 640 x 480 and 24 bits this is 921600, so the buffer must hold
  // 921640.
  int64_t bytes = int64_t(b.biBitCount) * b.biHeight * b.biWidth / 8;
  if (bytes < 0) bytes = -bytes;
  if (!buffer || length < 0 || int64_t(length) < bytes + 40 || size_t(bytes) > f.rgbFrame.size())
    return fail(BRX_ERR_ARGUMENT, 0);
  std::memcpy(buffer, &b, 40);
  std::memcpy(buffer + 40, f.rgbFrame.data(), size_t(bytes));
  return 1;
}

BRX_API const uint8_t* BRX_GetOutputVideoYV12(uint32_t channel) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return nullptr;
  FrameHolder& f = *s->frameHolder;
  RecursiveGuard g(f.lock);
  if (!f.yuvReady) return fail(BRX_ERR_NO_FRAME, static_cast<const uint8_t*>(nullptr));
  return f.yuvFrame.data();
}

namespace {

// The latest parameter set or picture data the channel's stream kept (VideoUnits::Kind).
int32_t copyStreamUnit(uint32_t channel, int kind, uint8_t* buffer, int32_t length) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  {
    // The holder's lock is released at the end of this block, before the stream receiver is asked,
    // so the two are not locked together here.
    RecursiveGuard g(s->frameHolder->lock);
    if (!s->frameHolder->rgbReady) return fail(BRX_ERR_NO_FRAME, 0);
  }
  if (!buffer) return fail(BRX_ERR_ARGUMENT, 0);
  CNetComm& net = *s->netComm;
  StreamControl* stream = net.streamControl();
  if (!net.receivingStream() || !stream) return fail(BRX_ERR_NO_FRAME, 0);
  const long n = stream->receiver.copyVideoUnit(kind, buffer, length > 0 ? size_t(length) : 0);
  if (n < 0) return fail(BRX_ERR_NO_FRAME, 0);
  return int32_t(n);
}

}  // namespace

BRX_API int32_t BRX_GetVideoSPS(uint32_t channel, uint8_t* buffer, int32_t length) {
  return copyStreamUnit(channel, VideoUnits::kSps, buffer, length);
}

BRX_API int32_t BRX_GetVideoPPS(uint32_t channel, uint8_t* buffer, int32_t length) {
  return copyStreamUnit(channel, VideoUnits::kPps, buffer, length);
}

BRX_API int32_t BRX_GetVideoVCL(uint32_t channel, uint8_t* buffer, int32_t length) {
  return copyStreamUnit(channel, VideoUnits::kVcl, buffer, length);
}

// Returns 0 on every path; a last error of 0 is what marks an accepted request.
BRX_API BRX_BOOL BRX_CaptureVisibleJpeg(uint32_t channel, const wchar_t* path) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!s->netComm->linked()) return fail(BRX_ERR_NOT_LINKED, 0);
  if (!path) return fail(BRX_ERR_ARGUMENT, 0);
  // The cameras take no picture on this request: the call is accepted and captures nothing.
  setLastError(0);
  return 0;
}
