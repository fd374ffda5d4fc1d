// DDT exports: save and load of a channel's frame, the buffer compression and the background compressor.
#include <memory>
#include <new>
#include <vector>

#include "brx/brx_files.h"
#include "brx/brx_output.h"
#include "channel/channel_table.h"
#include "files/channel_files.h"
#include "files/ddt_format.h"
#include "files/file_source.h"
#include "platform/atomic_file.h"
#include "platform/last_error.h"
#include "platform/wide_path.h"

using namespace brx;

// Tests for a frame before savePath, so no dialog opens when there is nothing to save. The image
// is a private copy, so the disk is written without the processing lock.
BRX_API BRX_BOOL BRX_SaveDDT(uint32_t channel, const wchar_t* path) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  if (!s->functions->hasFrame()) return fail(BRX_ERR_NO_FRAME, 0);
  std::string file;
  if (!savePath(path, file, SaveKind::Ddt)) return 0;
  std::vector<uint8_t> image;
  try {
    image.resize(size_t(ddt::imageBytes(uint32_t(s->functions->width()), uint32_t(s->functions->height()))));
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  const size_t n = captureDdt(*s, image.data(), image.size());
  // captureDdt has already set the error.
  if (n == 0) return 0;
  AtomicFile out;
  if (!out.open(file) || !out.write(image.data(), n) || !out.commit()) return fail(BRX_ERR_FILE, 0);
  return 1;
}

// Asks for kBufferSlack bytes beyond the image, although captureDdt fills just the image itself.
// For 384 x 288 the pixels account for 221184 bytes of the minimum. The returned count cannot
// exceed size, so it fits an int32_t.
BRX_API int32_t BRX_SaveDDT2Buffer(uint32_t channel, void* buffer, int32_t size) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  const uint64_t need = uint64_t(uint32_t(s->outputPara.fpaWidth)) * uint32_t(s->outputPara.fpaHeight) * 2 +
                        ddt::kHeaderSize + ddt::kBufferSlack;
  if (!buffer || size <= 0 || uint64_t(size) < need) return fail(BRX_ERR_ARGUMENT, 0);
  return int32_t(captureDdt(*s, static_cast<uint8_t*>(buffer), size_t(size)));
}

BRX_API BRX_BOOL BRX_LoadDDT(uint32_t channel, OutputPara* outputPara, const wchar_t* path,
                             NewFrameCallBack callback, uint64_t userData) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // loadDdtImage makes the same test, but only after the frame buffer would have been replaced,
  // and a running stream or player may still be using it.
  if (s->netComm->linked() || s->processing.load()) return fail(BRX_ERR_SOCKET, 0);
  FileSource file;
  if (!file.open(utf8FromWide(path))) return fail(BRX_ERR_FILE, 0);
  // Swapping with an empty vector gives the old memory back, which clear() would not do, so the
  // old and the new image are not held at the same time.
  std::vector<uint8_t>().swap(s->frameBuffer);
  if (!ddt::readImage(file, s->frameBuffer)) return fail(BRX_ERR_FILE, 0);
  return loadDdtImage(channel, outputPara, s->frameBuffer.data(), s->frameBuffer.size(), callback, userData);
}

BRX_API BRX_BOOL BRX_LoadBufferedDDT(uint32_t channel, OutputPara* outputPara, const void* buffer, int32_t size,
                                     NewFrameCallBack callback, uint64_t userData) {
  // A negative size would turn into a huge size_t; as 0 it is refused by the loader's size test.
  if (size < 0) size = 0;
  return loadDdtImage(channel, outputPara, static_cast<const uint8_t*>(buffer), size_t(size), callback, userData);
}

// Needs no channel and works on the two buffers alone. Zero bytes mark a failure; otherwise the
// count is at most dstSize, so the cast cannot overflow.
BRX_API int32_t BRX_CompressDDT(void* dst, int32_t dstSize, const void* src, int32_t srcSize, int32_t quality) {
  if (dstSize < 0 || srcSize < 0) return fail(BRX_ERR_ARGUMENT, 0);
  const ddt::Result r = ddt::compress(static_cast<uint8_t*>(dst), size_t(dstSize),
                                      static_cast<const uint8_t*>(src), size_t(srcSize), quality);
  if (r.bytes == 0) return fail(r.error, 0);
  return int32_t(r.bytes);
}

BRX_API int32_t BRX_DeCompressDDT(void* dst, int32_t dstSize, const void* src, int32_t srcSize) {
  if (dstSize < 0 || srcSize < 0) return fail(BRX_ERR_ARGUMENT, 0);
  // On success the count covers header and pixels, and dstSize was checked against it, so it fits
  // an int32_t.
  const ddt::Result r = ddt::decompress(static_cast<uint8_t*>(dst), size_t(dstSize),
                                        static_cast<const uint8_t*>(src), size_t(srcSize));
  if (r.bytes == 0) return fail(r.error, 0);
  return int32_t(r.bytes);
}

BRX_API int32_t BRX_ConvertFA2MDT(uint32_t mode, const void* source, void* destination) {
  if (mode == BRX_UNDERARM_FOREHEAD_MODE && source && destination) return fail(BRX_ERR_WRONG_MODE, -101);
  return fail(BRX_ERR_ARGUMENT, -100);
}

BRX_API BRX_BOOL BRX_SetAsyncCompressCallBack(uint32_t channel, AsyncCompressCallBack callback, int32_t quality) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  // Stopping comes before the link test, so it also works after the camera has gone.
  if (!callback) {
    stopCompressor(*s);
    return 1;
  }
  if (!s->netComm->linked()) return fail(BRX_ERR_NOT_LINKED, 0);
  // Held until the new compressor is stored, so two calls at once cannot both find the slot empty.
  // A running compressor must be stopped with a null callback before another can be set.
  std::lock_guard<std::mutex> g(s->compressorGuard);
  if (s->compressor) return fail(BRX_ERR_BUSY, 0);
  std::shared_ptr<AsyncDdtCompressor> c;
  try {
    // The frame size is fixed here from the camera's data. The capture function keeps a bare
    // pointer to the slot, so the slot must outlive the compressor.
    c = std::make_shared<AsyncDdtCompressor>(channel, s->camInfo.fpaWidth, s->camInfo.fpaHeight,
                                             [s](uint8_t* buf, size_t cap) { return captureDdt(*s, buf, cap); });
  } catch (const std::bad_alloc&) {
    return fail(BRX_ERR_NO_MEMORY, 0);
  }
  // If the start fails, c is dropped on return and the slot stays empty, so a later call can try
  // again.
  if (!c->start(quality, callback)) return 0;
  s->compressor = std::move(c);
  return 1;
}

BRX_API BRX_BOOL BRX_GrabAndAsyncCompressDDT(uint32_t channel, void* tag) {
  ChannelSlot* s = checkedSlot(channel);
  if (!s) return 0;
  std::shared_ptr<AsyncDdtCompressor> c;
  {
    std::lock_guard<std::mutex> g(s->compressorGuard);
    // The copy keeps the compressor alive if stopCompressor empties the slot meanwhile, and grab()
    // can then run without holding the guard.
    c = s->compressor;
  }
  if (!c || !c->started()) return fail(BRX_ERR_WRONG_MODE, 0);
  return c->grab(tag);
}
