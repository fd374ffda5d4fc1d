/* Image operations on SDK frames: crop, colour conversion, bilinear resize, perspective warp and the
 * network input transform. Every operation returns 0, -1 for a bad argument or an output that does not fit,
 * -4 when a frame cannot be allocated or formats or memory types do not match, -1000 when unsupported.
 * A null output frame is allocated by the call (the caller frees it with quorvex_frame_free); a given
 * output is written through its own plane pointers and strides, so a region view stays a view.
 * The results are those of OpenCV's colour conversion (BT.601 video range for the YUV formats) and its
 * bilinear resize. OpenCV computes on the calling thread only. */
#ifndef QUORVEX_AUX_H
#define QUORVEX_AUX_H

#include <stdint.h>

#include "quorvex_frame.h"
#include "quorvex_tensor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quorvex_frame_size {
  int32_t width;
  int32_t height;
} quorvex_frame_size_t;

/* Colour types of the transform. */
#define QUORVEX_TRANSFORM_BGR 0u
#define QUORVEX_TRANSFORM_RGB 1u
#define QUORVEX_TRANSFORM_GREY 2u
/* Flags: bits 0-3 the kind, bit 5 histogram equalisation of a grey image. */
#define QUORVEX_TRANSFORM_CROP_RESIZE 1u
#define QUORVEX_TRANSFORM_KIND_MASK 0xFu
#define QUORVEX_TRANSFORM_EQUALIZE 0x20u

/* The request of a network's preprocess operation: image i is region i of frame i scaled bilinearly to
 * target size i, written into image i of the N, C, H, W float tensor from its top-left corner as
 * (value - mean[c]) / std[c]; positions right of or below it receive pad value c of image i (0 without). */
typedef struct quorvex_transform_param {
  quorvex_tensor_t* tensor;
  uint32_t color_type;
  uint32_t flags;
  uint64_t count;
  quorvex_frame_t** frames;
  const quorvex_rect_t* regions;
  const quorvex_frame_size_t* target_sizes;
  const float* matrices; /* not supported; must be null */
  float mean[3];
  float std[3];
  const float* pad_values; /* count triples, or null */
  quorvex_buffer_t** scratch;
} quorvex_transform_param_t;

int quorvex_frame_crop(const quorvex_frame_t* src, quorvex_frame_t** dst, quorvex_rect_t area);
int quorvex_frame_cvt_color(const quorvex_frame_t* src, quorvex_frame_t** dst, uint32_t pixel_format);
int quorvex_frame_resize(const quorvex_frame_t* src, quorvex_frame_t** dst, quorvex_frame_size_t size);
/* transform: 3 x 3 row-major matrix mapping output pixels (X, Y, 1) to source points. */
int quorvex_frame_warpperspective(const quorvex_frame_t* src, quorvex_frame_t* dst, const float transform[9]);
int quorvex_frame_transform_to_tensor(const quorvex_transform_param_t* param);

#ifdef __cplusplus
}
#endif

#endif
