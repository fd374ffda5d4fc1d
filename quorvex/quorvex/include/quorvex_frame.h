/* Frames: the SDK's image, a small header over one data buffer (and an optional extra-info buffer).
 * Views (ref, roi, map) are independent headers sharing the pixels; pools recycle frames of one layout. */
#ifndef QUORVEX_FRAME_H
#define QUORVEX_FRAME_H

#include <stdint.h>

#include "quorvex_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel formats: four-character codes read as little-endian 32-bit values. */
#define QUORVEX_PIX_FMT_NONE 0u
/* The lowest byte is the first character, so 0x3231564E lies in memory as 4E 56 31 32 and reads
   "NV12". By the same reading this value is "GREY", spelled with an E. */
#define QUORVEX_PIX_FMT_GRAY 0x59455247u
/* Not four letters: the bytes are 'Y', '1', 0, 16. The big-endian partner below holds the same
   four bytes in reverse order, 16, 0, '1', 'Y', so the two codes must not be swapped byte for
   byte. */
#define QUORVEX_PIX_FMT_GRAY16LE 0x10003159u
#define QUORVEX_PIX_FMT_GRAY16BE 0x59310010u
/* The top byte is a number here, not a letter: 0x18 is 24, the bits of a pixel, after the letters
   'R', 'G', 'B'. */
#define QUORVEX_PIX_FMT_RGB24 0x18424752u
#define QUORVEX_PIX_FMT_BGR24 0x18524742u
#define QUORVEX_PIX_FMT_BGRA 0x41524742u
#define QUORVEX_PIX_FMT_ARGB 0x42475241u
#define QUORVEX_PIX_FMT_NV12 0x3231564Eu
#define QUORVEX_PIX_FMT_NV21 0x3132564Eu
#define QUORVEX_PIX_FMT_YU12 0x32315559u

/* Layout and plane addresses are kept in each header, while the pixels belong to the buffer in
   data. A view can therefore have its own size, strides and plane starts over the same memory, and
   the plane pointers are good only as long as that buffer is referenced. */
typedef struct quorvex_frame {
  uint32_t pixel_format;
  int32_t width;
  int32_t height;
  int32_t strides[4];
  uint64_t plane_num;
  uint8_t* planes[4];
  int64_t timestamp; /* -1 when unset */
  uint64_t user_value;
  quorvex_buffer_t* data;
  quorvex_buffer_t* extra_info;
} quorvex_frame_t;

/* Frame::Roi fills this as left, top, width, height. The rectangle may reach past the frame, since
   it is clamped to the frame before use. */
typedef struct quorvex_rect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
} quorvex_rect_t;

/* The layout half of a frame header without any memory. A pool is made from one such record, so
   frames of another format or size need another pool. */
typedef struct quorvex_video_param {
  uint32_t pixel_format;
  int32_t width;
  int32_t height;
  int32_t strides[4];
} quorvex_video_param_t;

/* Opaque to callers: these three types are only handled through pointers that the functions below
   give out and take back. */
typedef struct quorvex_frame_copy_handle quorvex_frame_copy_handle_t;
typedef struct quorvex_frame_pool quorvex_frame_pool_t;
typedef struct quorvex_mempool quorvex_mempool_t;

/* Strides of 0 mean packed rows; the caller's array is only read. */
quorvex_frame_t* quorvex_frame_alloc(uint32_t mem_type, uint32_t pixel_format, int32_t width, int32_t height,
                                     const int32_t strides[4], uint64_t user_value);
quorvex_frame_t* quorvex_frame_make(uint32_t mem_type, uint32_t pixel_format, void* data, int32_t width, int32_t height,
                                    const int32_t strides[4], uint64_t user_value, quorvex_buffer_release_fn release,
                                    void* release_arg);
/* Gives a new header rather than the same pointer, so the result has to be freed on its own and
   changes to its fields do not show in the source header. This differs from quorvex_buffer_ref,
   which returns its argument. */
quorvex_frame_t* quorvex_frame_ref(const quorvex_frame_t* frame);
/* Takes the address of the caller's pointer. The Frame holder calls this once, when its last copy
   goes, so a pointer read with get() must not be freed as well. */
void quorvex_frame_free(quorvex_frame_t** frame);
/* Null when nothing of the rectangle is left inside the frame; Frame::Roi turns that into an empty
   holder, so callers must test the result. */
quorvex_frame_t* quorvex_frame_roi(const quorvex_frame_t* frame, quorvex_rect_t rect);
quorvex_frame_t* quorvex_frame_map(const quorvex_frame_t* frame);
uint32_t quorvex_frame_get_ref_cnt(const quorvex_frame_t* frame);
uint32_t quorvex_frame_mem_type(const quorvex_frame_t* frame);
uint64_t quorvex_frame_size(const quorvex_frame_t* frame);
int quorvex_frame_is_contiguous(const quorvex_frame_t* frame);
int quorvex_frame_attach_extra_info(quorvex_frame_t* frame, quorvex_buffer_t* buffer);
quorvex_buffer_t* quorvex_frame_detach_extra_info(quorvex_frame_t* frame);
quorvex_buffer_t* quorvex_frame_get_extra_info(const quorvex_frame_t* frame);

uint32_t quorvex_frame_pixel_size(uint32_t pixel_format);
uint32_t quorvex_frame_plane_num(uint32_t pixel_format);
const char* quorvex_frame_pixfmt_to_string(uint32_t pixel_format);
uint32_t quorvex_frame_string_to_pixfmt(const char* text);
/* Byte size of such a frame, or -1 for an invalid layout (the strides are only read). */
int64_t quorvex_frame_inferred_size(uint32_t pixel_format, int32_t width, int32_t height, int32_t strides[3]);

/* A null *dst makes a new frame. */
int quorvex_frame_copy(const quorvex_frame_t* src, quorvex_frame_t** dst);
quorvex_frame_t* quorvex_frame_duplicate(const quorvex_frame_t* src);
/* The copy is split in two: the handle written here goes to quorvex_frame_copy_await, which
   finishes the work. */
int quorvex_frame_copy_async(const quorvex_frame_t* src, quorvex_frame_t** dst, quorvex_frame_copy_handle_t** handle);
int quorvex_frame_copy_await(quorvex_frame_copy_handle_t* handle, quorvex_frame_t** dst);
int quorvex_frame_download(const quorvex_frame_t* frame, quorvex_frame_t** dst);
int quorvex_frame_upload(const quorvex_frame_t* frame, quorvex_frame_t** dst);
int quorvex_frame_download_async(const quorvex_frame_t* frame, quorvex_frame_t** dst,
                                 quorvex_frame_copy_handle_t** handle);
int quorvex_frame_upload_async(const quorvex_frame_t* frame, quorvex_frame_t** dst,
                               quorvex_frame_copy_handle_t** handle);
int quorvex_frame_reset(quorvex_frame_t* frame, int value);

quorvex_frame_pool_t* quorvex_frame_pool_alloc(uint32_t mem_type, quorvex_video_param_t* param, uint64_t capacity);
void quorvex_frame_pool_free(quorvex_frame_pool_t** pool);
quorvex_frame_t* quorvex_frame_pool_get(quorvex_frame_pool_t* pool);
uint64_t quorvex_frame_pool_capacity(quorvex_frame_pool_t* pool);
uint64_t quorvex_frame_pool_allocated(quorvex_frame_pool_t* pool);
uint64_t quorvex_frame_pool_usage(quorvex_frame_pool_t* pool);
uint32_t quorvex_frame_pool_mem_type(quorvex_frame_pool_t* pool);
quorvex_video_param_t quorvex_frame_pool_video_param(quorvex_frame_pool_t* pool);

quorvex_frame_t* quorvex_mempool_get_frame(quorvex_mempool_t* pool, uint32_t pixel_format, int32_t width,
                                           int32_t height, int32_t strides[4], uint64_t user_value);

#ifdef __cplusplus
}
#endif

#endif
