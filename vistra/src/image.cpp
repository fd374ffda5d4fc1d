// Facade images: one SDK buffer holds all planes back to back; frames made from images borrow that memory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "analysis_helpers.h"
#include "image_internal.h"
#include "quorvex_aux.h"
#include "quorvex_buffer.h"
#include "quorvex_model.h"
#include "quorvex_plugin.h"
#include "sdk_init.h"

namespace vistra {
namespace {

// Gives the facade its images and moves them to and from SDK frames. An image record points into
// one SDK buffer kept by its holder; a record without a holder describes memory of the caller. The
// operations check the records first, then lay a frame over each image with fill_frame and let the
// framework convert, crop or resize straight into the destination's memory. In the other direction
// frame_to_image checks a frame's planes and copies them into a new image. The device bound to the
// calling thread decides the kind of memory that new buffers get.
struct BufferHolder {
  quorvex_buffer_t* buffer;
};

// Indexed by pixel type, like kFormats below, so both tables must keep the same order. For the
// planar YUV types the 1 describes the luma plane; plane_layout adds the chroma planes.
const int32_t kBytesPerPixel[7] = {1, 1, 1, 1, 4, 3, 2};
const uint32_t kFormats[7] = {QUORVEX_PIX_FMT_GRAY, QUORVEX_PIX_FMT_YU12, QUORVEX_PIX_FMT_NV12, QUORVEX_PIX_FMT_NV21,
                              QUORVEX_PIX_FMT_BGRA, QUORVEX_PIX_FMT_BGR24, QUORVEX_PIX_FMT_GRAY16LE};
// The largest block accepted, 2^31 bytes inclusive. Sizes are summed in 64 bits, so the comparison
// sees the true value.
const int64_t kMaxBlock = int64_t(1) << 31;

// Memory of the calling thread's device; the framework must be up before the device can be asked.
uint32_t memory_type() {
  sdk_init();
  return uint32_t(quorvex_device_get_type());
}

// Guards the indexing of the two tables above: a type outside 0 to 6 would read past them.
bool known_type(int32_t t) { return t >= 0 && t <= 6; }

// Plane strides and heights of the image layout; returns the plane count.
int plane_layout(int32_t type, int32_t stride, int32_t height, int32_t strides[3], int32_t heights[3]) {
  strides[0] = stride;
  heights[0] = height;
  // For a stride of 640 and a height of 480 this gives planes of 640x480, 320x240 and 320x240
  // bytes, 460800 in total; the NV layouts reach the same total with one 640x240 chroma plane.
  if (type == VISTRA_PIXEL_YU12) {
    strides[1] = strides[2] = stride / 2;
    heights[1] = heights[2] = height / 2;
    return 3;
  }
  if (type == VISTRA_PIXEL_NV12 || type == VISTRA_PIXEL_NV21) {
    strides[1] = stride;
    heights[1] = height / 2;
    return 2;
  }
  return 1;
}

// The -1 for a format without a matching type is what makes frame_to_image convert the frame to
// BGR first.
int pixel_type_of(uint32_t format) {
  switch (format) {
    case QUORVEX_PIX_FMT_GRAY16LE:
    case QUORVEX_PIX_FMT_GRAY16BE: return VISTRA_PIXEL_GREY16;
    case QUORVEX_PIX_FMT_NV21: return VISTRA_PIXEL_NV21;
    case QUORVEX_PIX_FMT_YU12: return VISTRA_PIXEL_YU12;
    case QUORVEX_PIX_FMT_NV12: return VISTRA_PIXEL_NV12;
    case QUORVEX_PIX_FMT_BGRA: return VISTRA_PIXEL_BGRA;
    case QUORVEX_PIX_FMT_GRAY: return VISTRA_PIXEL_GREY;
    case QUORVEX_PIX_FMT_BGR24: return VISTRA_PIXEL_BGR;
    default: return -1;
  }
}

// Images of ours know their memory; a caller's own memory is host memory.
bool image_on_host(const vistra_image_t* image) {
  const BufferHolder* holder = static_cast<const BufferHolder*>(image->buffer_holder);
  return !holder || !holder->buffer || quorvex_buffer_mem_type(holder->buffer) != QUORVEX_MEM_DEVICE;
}

bool yuv_size_refused(const char* who, int32_t type, int32_t width, int32_t height) {
  if (is_yuv(type) && ((width & 1) || (height & 1))) {
    fprintf(stderr, "%s width and height should be even numbers for YUV format!\n", who);
    return true;
  }
  return false;
}

// Picture bytes in one row of plane p: the chroma planes of the 4:2:0 layouts are half (YU12) or full (NV)
// width.
int64_t plane_row_bytes(int32_t type, int32_t width, int p) {
  if (type == VISTRA_PIXEL_YU12 && p > 0) return width / 2;
  return int64_t(width) * kBytesPerPixel[type];
}

// Whether a frame's planes really hold the picture its width, height and format claim: every plane the
// type needs is present, its stride covers a row, and (when the frame says where its memory is) every
// plane lies inside that memory. Frames come from plug-ins; a wrong one is refused, never read past.
bool frame_planes_ok(const quorvex_frame_t* frame, int32_t type) {
  if (frame->width <= 0 || frame->height <= 0) return false;
  int32_t strides[3], heights[3];
  // The stride of 2 is only a filler: the plane count and heights depend on type and height alone,
  // and the strides tested below are the frame's own.
  const int planes = plane_layout(type, 2, frame->height, strides, heights);
  if (frame->plane_num < uint64_t(planes)) return false;
  const uint8_t* base = frame->data ? static_cast<const uint8_t*>(quorvex_buffer_raw_pointer(frame->data)) : nullptr;
  const uint64_t size = frame->data ? quorvex_buffer_size(frame->data) : 0;
  for (int p = 0; p < planes; ++p) {
    const int64_t row = plane_row_bytes(type, frame->width, p);
    if (!frame->planes[p] || frame->strides[p] <= 0 || frame->strides[p] < row) return false;
    // A plane without rows or picture bytes, such as the chroma of a YUV frame one pixel high, has
    // nothing to read and needs no bounds check.
    if (heights[p] <= 0 || row <= 0) continue;
    // The last row counts only its picture bytes, since its padding may be missing. A grey 640x480
    // frame with stride 704 needs 704 * 479 + 640 = 337856 bytes, not 337920.
    const uint64_t extent = uint64_t(frame->strides[p]) * uint64_t(heights[p] - 1) + uint64_t(row);
    // The offset is compared with the size before it is subtracted from it, so the unsigned
    // difference cannot wrap around. Device memory is exempt from this test.
    if (base && quorvex_frame_mem_type(frame) != QUORVEX_MEM_DEVICE &&
        (frame->planes[p] < base || uint64_t(frame->planes[p] - base) > size ||
         extent > size - uint64_t(frame->planes[p] - base)))
      return false;
  }
  return true;
}

// Copies a frame's planes row by row into an image of the same type and size.
void copy_planes(const quorvex_frame_t* frame, vistra_image_t* image) {
  int32_t strides[3], heights[3];
  int planes = plane_layout(image->pixel_type, image->stride, image->height, strides, heights);
  uint8_t* out = image->data;
  for (int p = 0; p < planes && p < int(frame->plane_num); ++p) {
    // The picture's bytes only: a frame's padding may end where its memory ends.
    const int64_t row = std::min<int64_t>(plane_row_bytes(image->pixel_type, image->width, p),
                                          std::min(strides[p], frame->strides[p]));
    for (int32_t y = 0; y < heights[p]; ++y)
      memcpy(out + int64_t(y) * strides[p], frame->planes[p] + int64_t(y) * frame->strides[p], size_t(row));
    // The image's planes lie back to back, so the next one starts after the full stride times
    // height, padding included. The frame's planes are found through its own pointers and may lie
    // anywhere.
    out += int64_t(strides[p]) * heights[p];
  }
}

}  // namespace

bool is_yuv(int32_t t) { return t == VISTRA_PIXEL_YU12 || t == VISTRA_PIXEL_NV12 || t == VISTRA_PIXEL_NV21; }

uint32_t pixel_format_of(int32_t t) { return known_type(t) ? kFormats[t] : QUORVEX_PIX_FMT_NONE; }

// The size of all planes together, or -1 for an unknown type, a stride or height below 1, or a sum
// above kMaxBlock. vistra_image_allocate reserves this many bytes and image_check compares it with
// the buffer.
int64_t image_block_size(int32_t type, int32_t stride, int32_t height) {
  if (!known_type(type) || stride <= 0 || height <= 0) return -1;
  int32_t strides[3], heights[3];
  int planes = plane_layout(type, stride, height, strides, heights);
  int64_t size = 0;
  for (int p = 0; p < planes; ++p) size += int64_t(strides[p]) * heights[p];
  return size > kMaxBlock ? -1 : size;
}

// The entry check of the operations on existing images. It ensures a known type, at least 8 pixels
// each way and a stride that covers a row, which fill_frame and the pixel loops rely on.
int image_check(const vistra_image_t* image) {
  if (!image || !image->data || !known_type(image->pixel_type)) return -1;
  if (image->width < 8 || image->height < 8) return -1;
  // Computed in 64 bits, because a large width times 4 bytes would overflow int32_t.
  if (int64_t(image->stride) < int64_t(image->width) * kBytesPerPixel[image->pixel_type]) return -1;
  const int64_t block = image_block_size(image->pixel_type, image->stride, image->height);
  if (block < 0) return -1;
  // An image of ours knows its buffer: a record whose geometry was changed beyond it is refused rather than
  // read or written past the end.
  const BufferHolder* holder = static_cast<const BufferHolder*>(image->buffer_holder);
  if (holder && holder->buffer) {
    const uint8_t* base = static_cast<const uint8_t*>(quorvex_buffer_raw_pointer(holder->buffer));
    const uint64_t size = quorvex_buffer_size(holder->buffer);
    // The data pointer may lie inside the buffer rather than at its start, so the block must fit
    // into what remains after that offset.
    if (image->data < base || uint64_t(image->data - base) > size || uint64_t(block) > size - uint64_t(image->data - base))
      return -1;
  }
  return 0;
}

// Describes the image's own memory, so the frame must not outlive memory that the caller owns. On
// success frame->data holds a buffer reference that must be given back, by ~FrameView or
// image_frame_free.
bool fill_frame(const vistra_image_t* image, quorvex_frame_t* frame) {
  if (image_check(image) != 0) return false;
  int64_t size = image_block_size(image->pixel_type, image->stride, image->height);
  if (size < 0) return false;
  int32_t strides[3], heights[3];
  int planes = plane_layout(image->pixel_type, image->stride, image->height, strides, heights);
  frame->pixel_format = kFormats[image->pixel_type];
  frame->width = image->width;
  frame->height = image->height;
  frame->plane_num = uint64_t(planes);
  uint8_t* p = image->data;
  // The planes get the same back-to-back positions that image_block_size adds up and copy_planes
  // writes.
  for (int i = 0; i < planes; ++i) {
    frame->strides[i] = strides[i];
    frame->planes[i] = p;
    p += int64_t(strides[i]) * heights[i];
  }
  frame->timestamp = 0;
  // The image's time in microseconds: 2 s and 5 us give 2000005. The widening to 64 bits comes
  // before the multiplication, which would otherwise overflow after 2147 seconds.
  frame->user_value = uint64_t(int64_t(image->time_sec) * 1000000 + image->time_usec);
  // An image of ours lends its own buffer (one more reference, no allocation); other memory is wrapped.
  const BufferHolder* holder = static_cast<const BufferHolder*>(image->buffer_holder);
  // The buffer is shared only when the image covers exactly all of it. A record that was narrowed
  // to part of its buffer is wrapped instead, so that the frame's buffer size matches its planes.
  if (holder && holder->buffer && quorvex_buffer_raw_pointer(holder->buffer) == image->data &&
      quorvex_buffer_size(holder->buffer) == uint64_t(size))
    frame->data = quorvex_buffer_ref(holder->buffer);
  else
    frame->data = quorvex_buffer_make(image->data, uint64_t(size), memory_type(), nullptr, nullptr);
  return frame->data != nullptr;
}

// The heap form of FrameView, for a frame that has to be passed around; release it with
// image_frame_free.
quorvex_frame_t* image_to_frame(const vistra_image_t* image) {
  quorvex_frame_t* frame = static_cast<quorvex_frame_t*>(calloc(1, sizeof(quorvex_frame_t)));
  if (!frame) return nullptr;
  if (!fill_frame(image, frame)) {
    free(frame);
    return nullptr;
  }
  return frame;
}

// A frame over an image for the length of one call, on the stack.
struct FrameView {
  // Must stay declared before `valid`: members are initialised in declaration order, and
  // fill_frame, run by the initialiser of `valid`, writes into this already zeroed frame.
  quorvex_frame_t frame{};
  bool valid;
  explicit FrameView(const vistra_image_t* image) : valid(fill_frame(image, &frame)) {}
  ~FrameView() { quorvex_buffer_free(&frame.data); }
  // A copy would hold the same buffer pointer without a reference of its own, and both destructors
  // would give it back.
  FrameView(const FrameView&) = delete;
  FrameView& operator=(const FrameView&) = delete;
};

int image_frame_free(quorvex_frame_t* frame) {
  if (!frame) return -1;
  quorvex_buffer_free(&frame->data);
  free(frame);
  return 0;
}

// The result is an independent copy, so the frame may be freed afterwards. A refused frame gives
// -1; a failed conversion or allocation gives -4.
int frame_to_image(const quorvex_frame_t* frame, vistra_image_t** image) {
  if (!frame || !image || frame->plane_num == 0 || !frame->planes[0]) return -1;
  *image = nullptr;
  int type = pixel_type_of(frame->pixel_format);
  quorvex_frame_t* converted = nullptr;
  const quorvex_frame_t* source = frame;
  if (type < 0) {
    // A format the image record cannot describe is converted, never relabelled.
    if (quorvex_frame_cvt_color(frame, &converted, QUORVEX_PIX_FMT_BGR24) != 0 || !converted) return -4;
    source = converted;
    type = VISTRA_PIXEL_BGR;
  }
  // Must come before the allocation and copy, which take the frame's size, strides and plane
  // pointers as true.
  if (!frame_planes_ok(source, type)) {
    if (converted) quorvex_frame_free(&converted);
    return -1;
  }
  vistra_image_t* made = nullptr;
  // Asking for the frame's own first stride keeps its row layout; frame_planes_ok has already made
  // sure that it covers a row.
  int rc = vistra_image_allocate(source->width, source->height, source->strides[0], type, &made);
  if (rc == 0) copy_planes(source, made);
  if (converted) quorvex_frame_free(&converted);
  if (rc != 0) return -4;
  *image = made;
  return 0;
}

vistra_image_t* image_converted_copy(const vistra_image_t* image, int32_t pixel_type) {
  if (image_check(image) != 0) return nullptr;
  vistra_image_t* copy = nullptr;
  // Stride 0 is shorter than any row, so the allocation picks its own 64-byte aligned stride.
  if (vistra_image_allocate(image->width, image->height, 0, pixel_type, &copy) != 0) return nullptr;
  if (vistra_image_color_convert(image, copy) != 0) {
    vistra_image_release(copy);
    return nullptr;
  }
  return copy;
}

bool image_type_in(const vistra_image_t* image, const int32_t* types, int count) {
  if (!image || !types) return false;
  for (int i = 0; i < count; ++i)
    if (image->pixel_type == types[i]) return true;
  return false;
}

// For callers that work either on the given image or on a converted copy: `made` says which, so
// the caller's own image is never released here.
void image_release_if(bool made, vistra_image_t* image) {
  if (made) vistra_image_release(image);
}

}  // namespace vistra

using namespace vistra;

extern "C" {

int32_t vistra_image_allocate(int32_t width, int32_t height, int32_t stride, int32_t pixel_type,
                              vistra_image_t** image) {
  if (width <= 0 || height <= 0 || !known_type(pixel_type) || !image) return -1;
  if (yuv_size_refused("vistra_image_allocate", pixel_type, width, height)) return -1;
  int64_t row = int64_t(width) * kBytesPerPixel[pixel_type];
  // A stride too short for a row, 0 included, is replaced by the row length rounded up to 64: a
  // row of 300 bytes gets 320. A longer stride is kept as given.
  int64_t s = stride >= row ? stride : (row + 63) / 64 * 64;
  if (s > kMaxBlock) return -1;
  int64_t size = image_block_size(pixel_type, int32_t(s), height);
  if (size < 0) return -1;
  vistra_image_t* made = new (std::nothrow) vistra_image_t();
  BufferHolder* holder = new (std::nothrow) BufferHolder{nullptr};
  if (made && holder) holder->buffer = quorvex_buffer_alloc(uint64_t(size), memory_type());
  // Any of the three steps may have failed. Deleting a null pointer does nothing, so one branch
  // cleans up after all of them, and the caller's pointer stays untouched.
  if (!made || !holder || !holder->buffer) {
    delete made;
    delete holder;
    return -4;
  }
  made->data = static_cast<uint8_t*>(quorvex_buffer_raw_pointer(holder->buffer));
  made->pixel_type = pixel_type;
  made->width = width;
  made->height = height;
  made->stride = int32_t(s);
  made->buffer_holder = holder;
  *image = made;
  return 0;
}

void vistra_image_release(vistra_image_t* image) {
  if (!image) return;
  BufferHolder* holder = static_cast<BufferHolder*>(image->buffer_holder);
  // Gives back the image's reference only. A frame that borrowed the buffer through fill_frame
  // holds another one, so the memory lasts until that frame is released too.
  if (holder) quorvex_buffer_free(&holder->buffer);
  delete holder;
  delete image;
}

int32_t vistra_image_color_convert(const vistra_image_t* src, vistra_image_t* dst) {
  if (image_check(src) != 0 || image_check(dst) != 0) return -1;
  if (src->width != dst->width || src->height != dst->height) return -1;
  if (yuv_size_refused("vistra_image_color_convert", dst->pixel_type, dst->width, dst->height)) return -1;
  // On host memory OpenCV's conversion gives the same bytes several times faster than the loop below.
  const bool host = image_on_host(src) && image_on_host(dst);
  // Copies the first three bytes of each pixel and drops the fourth; both strides are honoured
  // because the rows may be padded differently.
  if (src->pixel_type == VISTRA_PIXEL_BGRA && dst->pixel_type == VISTRA_PIXEL_BGR && !host) {
    for (int32_t y = 0; y < src->height; ++y) {
      const uint8_t* s = src->data + int64_t(y) * src->stride;
      uint8_t* d = dst->data + int64_t(y) * dst->stride;
      for (int32_t x = 0; x < src->width; ++x, s += 4, d += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2];
    }
    return 0;
  }
  if (src->pixel_type == VISTRA_PIXEL_BGRA && dst->pixel_type == VISTRA_PIXEL_GREY) {
    for (int32_t y = 0; y < src->height; ++y) {
      const uint8_t* s = src->data + int64_t(y) * src->stride;
      uint8_t* d = dst->data + int64_t(y) * dst->stride;
      for (int32_t x = 0; x < src->width; ++x, s += 4) d[x] = uint8_t((s[0] * 1858 + s[1] * 9617 + s[2] * 4899) >> 14);
    }
    return 0;
  }
  FrameView sv(src), dv(dst);
  quorvex_frame_t* sf = sv.valid ? &sv.frame : nullptr;
  quorvex_frame_t* df = dv.valid ? &dv.frame : nullptr;
  int rc = -4;
  // The destination frame already points into dst's memory, so the result is written there
  // directly. The framework's code is returned as it is, unlike the crop and resize below.
  if (sf && df) rc = quorvex_frame_cvt_color(sf, &df, df->pixel_format);
  return rc;
}

int32_t vistra_image_crop(const vistra_image_t* src, const vistra_rect_t* rect, vistra_image_t* dst) {
  if (image_check(src) != 0 || image_check(dst) != 0 || !rect) return -1;
  if (src->pixel_type != dst->pixel_type) return -1;
  // The differences are taken in 64 bits because the corners are not yet checked; extreme values
  // would overflow int32_t. The destination must match the rectangle exactly, as nothing is
  // scaled.
  if (int64_t(rect->right) - rect->left != dst->width || int64_t(rect->bottom) - rect->top != dst->height) return -1;
  if (rect->left < 0 || rect->left >= rect->right || rect->top < 0 || rect->top >= rect->bottom) return -1;
  if (src->width < rect->right || src->height < rect->bottom) return -1;
  if (yuv_size_refused("vistra_image_crop", dst->pixel_type, dst->width, dst->height)) return -1;
  // Set before the views are built, because fill_frame copies the time into the destination frame.
  // The destination keeps the new time even when the crop fails.
  dst->time_sec = src->time_sec;
  dst->time_usec = src->time_usec;
  FrameView sv(src), dv(dst);
  quorvex_frame_t* sf = sv.valid ? &sv.frame : nullptr;
  quorvex_frame_t* df = dv.valid ? &dv.frame : nullptr;
  int rc = -1;
  if (sf && df)
    rc = quorvex_frame_crop(sf, &df, quorvex_rect_t{rect->left, rect->top, rect->right - rect->left,
                                                    rect->bottom - rect->top});
  return rc == 0 ? 0 : -4;
}

int32_t vistra_image_resize(const vistra_image_t* src, vistra_image_t* dst) {
  if (image_check(src) != 0 || image_check(dst) != 0 || src->pixel_type != dst->pixel_type) return -1;
  // As in the crop, the time must be in place before the destination's view is made.
  dst->time_sec = src->time_sec;
  dst->time_usec = src->time_usec;
  FrameView sv(src), dv(dst);
  quorvex_frame_t* sf = sv.valid ? &sv.frame : nullptr;
  quorvex_frame_t* df = dv.valid ? &dv.frame : nullptr;
  int rc = -1;
  if (sf && df) rc = quorvex_frame_resize(sf, &df, quorvex_frame_size_t{dst->width, dst->height});
  return rc == 0 ? 0 : -4;
}

// The caller's buffer must have room for 256 bytes, the limit given to snprintf;
// vistra_model_version expects the same.
int32_t vistra_version(char* buffer) {
  if (!buffer) return -1;
  snprintf(buffer, 256, "%d.%d.%d", 4, 2, 0);
  return 0;
}

int32_t vistra_model_version(const char* path, char* buffer) {
  if (!path || !buffer) return -1;
  uint8_t parts[3];
  const int rc = model_version_parts(path, parts);
  if (rc != 0) return rc;
  snprintf(buffer, 256, "%u.%u.%u", parts[0], parts[1], parts[2]);
  return 0;
}

int32_t vistra_set_device(int32_t kind, int32_t id) {
  char name[16] = "";
  char id_text[16] = "";
  if (kind == 1 || kind == 2) {
    const char* device = kind == 1 ? "hidevice" : "dvdevice";
    char file[32];
    snprintf(file, sizeof file, "%s.qvp", device);
    quorvex_plugin_load(file, "");
    snprintf(name, sizeof name, "%s", device);
    snprintf(id_text, sizeof id_text, "%d", id);
  }
  // The old device is released first, so a failed bind leaves the thread without the earlier
  // binding. Images made afterwards take their memory type from the new device.
  quorvex_device_unbind();
  return quorvex_device_bind(name, uint32_t(strtoul(id_text, nullptr, 10)));
}

int32_t vistra_unset_device(void) {
  quorvex_device_unbind();
  return 0;
}

}  // extern "C"
